// The Thunar extension loaded as Thunar loads it (dlopen, its three entry points, its types
// registered through a stand-in for Thunar's provider plugin), its provider asked for the pages of
// a selection of stand-ins for Thunar's file objects, and the page built in an offscreen
// window (rendered under the build's screens folder) showing the page's texts.

#include "CaptureFiles.h"

#include "common/TextCodec.h"
#include "lantrove/CaptureFileType.h"
#include "lantrove/CaptureInfoPage.h"
#include "lantrove/LantroveIds.h"
#include "lantrove/LantroveLanguage.h"
#include "platform/resources/ResourceModule.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dlfcn.h>

#include <gtk/gtk.h>
// Some of the extension interface's headers leave out the C linkage markers.
extern "C" {
#include <thunarx/thunarx.h>
}

#include <cstring>
#include <map>
#include <string>
#include <vector>

// POSIX leaves this declaration to the program. It is passed on so that the spawned X server gets
// the same environment.
extern char** environ;

// What GTK, GLib and the X libraries keep until exit is theirs, not the page's.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer finds this function by its unmangled name, hence the C linkage. Each line is
    // one pattern, matched as a substring against the frames of a leak's allocation stack, so
    // "leak:libpango" also covers libraries whose names merely begin that way.
    return "leak:libgtk-3.so\nleak:libgdk-3.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgio-2.0.so\n"
           "leak:libfontconfig.so\nleak:libpango\nleak:libcairo.so\nleak:libX11.so\nleak:libatk\nleak:libdbus\n"
           "leak:libharfbuzz.so\nleak:libgdk_pixbuf\nleak:libepoxy.so\nleak:libthunarx-3.so\n";
}

// ---- Thunar's file object, as much of it as an extension asks for ----

struct TestFile {
    // Must stay first, so that a pointer to the instance is also a valid GObject pointer.
    GObject parent;
    // Both strings are owned copies, set by fileInfo and freed in the finalizer.
    char* path;
    char* mimeType;
};
struct TestFileClass {
    GObjectClass parentClass;
};

// Declared ahead because the type macro below refers to it.
static void test_file_iface_init(ThunarxFileInfoIface* iface);
G_DEFINE_TYPE_WITH_CODE(TestFile, test_file, G_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(THUNARX_TYPE_FILE_INFO, test_file_iface_init))

static void test_file_finalize(GObject* object)
{
    auto* self = reinterpret_cast<TestFile*>(object);
    g_free(self->path);
    g_free(self->mimeType);
    // The base class's finalizer runs last and releases what GObject itself keeps for the
    // instance.
    G_OBJECT_CLASS(test_file_parent_class)->finalize(object);
}
// Instances start zero-filled, so the strings are null until fileInfo sets them.
static void test_file_init(TestFile*) {}
static void test_file_class_init(TestFileClass* klass) { G_OBJECT_CLASS(klass)->finalize = test_file_finalize; }

// Valid because a GObject interface pointer has the same address as its instance.
static TestFile* self(ThunarxFileInfo* f) { return reinterpret_cast<TestFile*>(f); }
static void test_file_iface_init(ThunarxFileInfoIface* iface)
{
    iface->get_name = [](ThunarxFileInfo* f) { return g_path_get_basename(self(f)->path); };
    iface->get_uri = [](ThunarxFileInfo* f) { return g_filename_to_uri(self(f)->path, nullptr, nullptr); };
    iface->get_parent_uri = [](ThunarxFileInfo* f) {
        gchar* folder = g_path_get_dirname(self(f)->path);
        gchar* uri = g_filename_to_uri(folder, nullptr, nullptr);
        g_free(folder);
        return uri;
    };
    iface->get_uri_scheme = [](ThunarxFileInfo*) { return g_strdup("file"); };
    iface->get_mime_type = [](ThunarxFileInfo* f) { return g_strdup(self(f)->mimeType); };
    iface->has_mime_type = [](ThunarxFileInfo* f, const gchar* type) -> gboolean {
        // An exact match, with no lookup of parent types. This is the answer on which the
        // provider's getPages accepts or rejects the first file.
        return std::strcmp(self(f)->mimeType, type) == 0;
    };
    iface->is_directory = [](ThunarxFileInfo*) -> gboolean { return FALSE; };
    // A new, empty object whose reference goes to the caller.
    iface->get_file_info = [](ThunarxFileInfo*) -> GFileInfo* { return g_file_info_new(); };
    iface->get_filesystem_info = [](ThunarxFileInfo*) -> GFileInfo* { return nullptr; };
    // getPages asks for this location, turns it back into a path and drops the reference, so a new
    // object is made for each call.
    iface->get_location = [](ThunarxFileInfo* f) { return g_file_new_for_path(self(f)->path); };
}


// ---- Thunar's module loader: a type module that is the extension's provider plugin ----

struct HostPlugin {
    GTypeModule parent;
    // Starts as FALSE through GObject's zero-filling. The extension sets it while loading, and the
    // suite's setup checks it afterwards.
    gboolean resident;
};
struct HostPluginClass {
    GTypeModuleClass parentClass;
};

using InitializeFn = void (*)(ThunarxProviderPlugin*);
using ShutdownFn = void (*)();
using ListTypesFn = void (*)(const GType**, gint*);
// The type module's callbacks have no room for user data, so the entry points are kept here. They
// must be set before the plugin is first used.
static InitializeFn initializeFn = nullptr;
static ShutdownFn shutdownFn = nullptr;

static void host_plugin_iface_init(ThunarxProviderPluginIface* iface);
// One object is both the type module and the provider plugin, so the extension can register its
// types on the same pointer it is initialised with.
G_DEFINE_TYPE_WITH_CODE(HostPlugin, host_plugin, G_TYPE_TYPE_MODULE,
                        G_IMPLEMENT_INTERFACE(THUNARX_TYPE_PROVIDER_PLUGIN, host_plugin_iface_init))
static void host_plugin_init(HostPlugin*) {}
static void host_plugin_class_init(HostPluginClass* klass)
{
    // The interface's "resident" property is the flag the accessors below keep.
    GObjectClass* object = G_OBJECT_CLASS(klass);
    // The property id is ignored because this class has just the one property.
    object->get_property = [](GObject* o, guint, GValue* value, GParamSpec*) {
        g_value_set_boolean(value, reinterpret_cast<HostPlugin*>(o)->resident);
    };
    object->set_property = [](GObject* o, guint, const GValue* value, GParamSpec*) {
        reinterpret_cast<HostPlugin*>(o)->resident = g_value_get_boolean(value);
    };
    // A class that implements an interface with a property has to supply that property itself. Id
    // 1 is used because GObject reserves 0.
    g_object_class_override_property(object, 1, "resident");
    // Called on the first g_type_module_use. The extension's initialiser registers its provider
    // type from inside this call, as a type module accepts registrations while it is being loaded.
    G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule* m) -> gboolean {
        initializeFn(THUNARX_PROVIDER_PLUGIN(m));
        return TRUE;
    };
    G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) { shutdownFn(); };
}
static void host_plugin_iface_init(ThunarxProviderPluginIface* iface)
{
    iface->get_resident = [](const ThunarxProviderPlugin* p) {
        return reinterpret_cast<const HostPlugin*>(p)->resident;
    };
    iface->set_resident = [](ThunarxProviderPlugin* p, gboolean resident) {
        reinterpret_cast<HostPlugin*>(p)->resident = resident;
    };
    // The extension's registerProviderType arrives here first and uses the returned type id for
    // add_interface. Forwarding to the type module ties the new type to this plugin.
    iface->register_type = [](ThunarxProviderPlugin* p, GType parent, const gchar* name, const GTypeInfo* info,
                              GTypeFlags flags) {
        return g_type_module_register_type(G_TYPE_MODULE(p), parent, name, info, flags);
    };
    iface->add_interface = [](ThunarxProviderPlugin* p, GType instance, GType type, const GInterfaceInfo* info) {
        g_type_module_add_interface(G_TYPE_MODULE(p), instance, type, info);
    };
    iface->register_enum = [](ThunarxProviderPlugin* p, const gchar* name, const GEnumValue* values) {
        return g_type_module_register_enum(G_TYPE_MODULE(p), name, values);
    };
    iface->register_flags = [](ThunarxProviderPlugin* p, const gchar* name, const GFlagsValue* values) {
        return g_type_module_register_flags(G_TYPE_MODULE(p), name, values);
    };
}

namespace {

// The returned object carries one reference, which pages takes over and releases.
ThunarxFileInfo* fileInfo(const std::string& path, const char* mimeType)
{
    auto* f = static_cast<TestFile*>(g_object_new(test_file_get_type(), nullptr));
    f->path = g_strdup(path.c_str());
    f->mimeType = g_strdup(mimeType);
    return THUNARX_FILE_INFO(f);
}

// An X server of the program's own when none is given, ended with the program.
class XServer : public ::testing::Environment {
public:
    // Every early return leaves DISPLAY as it was. Without a usable display GTK then fails to
    // initialise and the suite is skipped rather than failed.
    void SetUp() override
    {
        const char* display = std::getenv("DISPLAY");
        if (display && *display)
            return;
        int fds[2];
        // Close-on-exec keeps the two original pipe ends out of the server. The copy made on
        // descriptor 3 does not inherit that flag, so it is the one the server can write to.
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("3"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1024x768x24"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        const bool started = posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The parent's write end has to go: while it stayed open, a server that died early would
        // not produce an end of file, and the read below would wait for its full timeout.
        close(fds[1]);
        if (!started) {
            // The pid is unspecified after a failed spawn, so it is reset to keep TearDown from
            // signalling some other process.
            pid_ = -1;
            close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts clients.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        // Reads one byte at a time, waiting up to 20 seconds for each. A newline, a timeout or the
        // end of the pipe ends the loop.
        while (poll(&p, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        // The characters "99" followed by a newline become the display ":99". This has to happen
        // before gtk_init_check reads the variable.
        if (!number.empty())
            setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            // Waiting reaps the server, so it is gone before the program ends and leaves no
            // zombie.
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    // Stays at -1 when no server was started here, so a display given from outside is left alone.
    pid_t pid_ = -1;
};

// Registered during static initialisation, so GoogleTest runs its SetUp before the suite's setup
// needs a display. GoogleTest owns the object and deletes it.
const ::testing::Environment* const kXServer = ::testing::AddGlobalTestEnvironment(new XServer);

std::string utf8(const std::wstring& s) { return common::TextCodec::toUtf8(s); }

// The value texts of a page by their control ids, and the captions in order.
void collect(GtkWidget* w, std::map<std::uint32_t, std::string>& values, std::vector<std::string>& captions)
{
    if (GTK_IS_LABEL(w)) {
        const char* name = gtk_widget_get_name(w);
        const std::string text = gtk_label_get_text(GTK_LABEL(w));
        // The extension names each value label with its control id in decimal, so a name of "12"
        // files the text under key 12. An unnamed widget reports its type name, "GtkLabel", which
        // does not start with a digit, and so counts as a caption.
        if (name && g_ascii_isdigit(name[0]))
            values[static_cast<std::uint32_t>(std::stoul(name))] = text;
        else
            captions.push_back(text);
        return;
    }
    if (GTK_IS_CONTAINER(w)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(w));
        // A grid lists its children last added first.
        for (GList* c = g_list_last(children); c; c = c->prev)
            collect(GTK_WIDGET(c->data), values, captions);
        // The list cells belong to the caller, while the children remain the container's.
        g_list_free(children);
    }
}

class ThunarPageTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Unlike gtk_init, this reports a missing display instead of ending the program. The skip
        // leaves providerType at zero, which SetUp looks at.
        if (!gtk_init_check(nullptr, nullptr))
            GTEST_SKIP() << "no display for GTK (Xvfb is not installed)";
        // Immediate binding makes an unresolved function fail here, where dlerror can name it. The
        // handle is not closed, as the registered types point into the module's code.
        void* handle = dlopen(THUNAR_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        initializeFn = reinterpret_cast<InitializeFn>(dlsym(handle, "thunar_extension_initialize"));
        shutdownFn = reinterpret_cast<ShutdownFn>(dlsym(handle, "thunar_extension_shutdown"));
        auto listTypes = reinterpret_cast<ListTypesFn>(dlsym(handle, "thunar_extension_list_types"));
        ASSERT_TRUE(initializeFn && shutdownFn && listTypes);
        auto* plugin = static_cast<HostPlugin*>(g_object_new(host_plugin_get_type(), nullptr));
        g_type_module_set_name(G_TYPE_MODULE(plugin), "lantrove");
        // This runs the extension's initialiser, which marks the plugin resident and registers the
        // provider type. Listing the types any earlier would return a zero id.
        ASSERT_TRUE(g_type_module_use(G_TYPE_MODULE(plugin)));
        EXPECT_TRUE(plugin->resident) << "types of C++ code stay loaded";
        const GType* types = nullptr;
        gint count = 0;
        listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        // Copied out of the extension's own array, which is not freed here.
        providerType = types[0];
    }

    void SetUp() override
    {
        // Zero means that the suite's setup was skipped or stopped early, so there is no provider
        // to create.
        if (!providerType)
            GTEST_SKIP();
    }

    // The pages the provider gives for the files; the files are released.
    static std::vector<GtkWidget*> pages(std::vector<ThunarxFileInfo*> files)
    {
        // The provider's getPages looks only at the head of the list, so the files are appended in
        // the order given. An empty selection becomes a null list.
        GObject* provider = static_cast<GObject*>(g_object_new(providerType, nullptr));
        GList* list = nullptr;
        for (ThunarxFileInfo* f : files)
            list = g_list_append(list, f);
        GList* result = thunarx_property_page_provider_get_pages(THUNARX_PROPERTY_PAGE_PROVIDER(provider), list);
        std::vector<GtkWidget*> out;
        for (GList* p = result; p; p = p->next)
            out.push_back(GTK_WIDGET(p->data));
        g_list_free(result);
        // The files can go while their pages live on: getPages has copied the path and put the
        // finished texts into labels before it returns.
        g_list_free_full(list, g_object_unref);
        g_object_unref(provider);
        return out;
    }

    static GType providerType;
};

GType ThunarPageTest::providerType = 0;

TEST_F(ThunarPageTest, ACapturesPageShowsThePagesTextsOffscreen)
{
    EXPECT_TRUE(g_type_is_a(providerType, THUNARX_TYPE_PROPERTY_PAGE_PROVIDER));
    TestFolder dir;
    const std::string path = dir.file("evening.jrf").string();
    CaptureSpec spec;
    // In kilohertz: 2400 to 2483.5 MHz and 5150 to 5850 MHz, so the band text has more than one
    // range to show.
    spec.bandsKHz = {{2400000, 2483500}, {5150000, 5850000}};
    writeCapture(path, spec);
    const std::unique_ptr<platform::ResourceModule> strings = LantroveLanguage::load();
    ASSERT_NE(strings, nullptr);
    // getPages fills its page with this same function, so the test checks how the texts reach the
    // widgets, not how they are computed.
    const CaptureInfoPage page = fillCaptureInfoPage(common::TextCodec::fromUtf8(path), *strings);
    ASSERT_EQ(page.fileName, L"evening.jrf");

    const auto found = pages({fileInfo(path, lantrove::kCaptureMimeType), fileInfo("/etc/hostname", "text/plain")});
    ASSERT_EQ(found.size(), 1u) << "the first selected file's page only";
    GtkWidget* widget = found[0];
    ASSERT_TRUE(THUNARX_IS_PROPERTY_PAGE(widget));
    EXPECT_EQ(thunarx_property_page_get_label(THUNARX_PROPERTY_PAGE(widget)),
              utf8(strings->string(lantrove::ids::kPageTitle).value_or(L"")));

    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), 520, 420);
    // A new widget has a floating reference, which the container takes over here. From now on the
    // page belongs to the window.
    gtk_container_add(GTK_CONTAINER(window), widget);
    gtk_widget_show_all(window);
    // Layout and drawing happen in the main loop, so pending events are worked off before the
    // window's picture is taken.
    while (gtk_events_pending())
        gtk_main_iteration();

    std::map<std::uint32_t, std::string> values;
    std::vector<std::string> captions;
    collect(widget, values, captions);
    const auto& fields = CaptureInfoPage::fields();
    // Also shows that the control ids are distinct: two fields sharing one would fall together in
    // the map and make it smaller than the table.
    ASSERT_EQ(values.size(), fields.size());
    ASSERT_EQ(captions.size(), fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(fields[i].control);
        EXPECT_EQ(values[fields[i].control], utf8(page.*fields[i].text));
        // Captions carry no id, so they are matched by position. That relies on collect visiting
        // the grid's children in the order they were attached.
        EXPECT_EQ(captions[i], utf8(strings->string(fields[i].label).value_or(L"")));
    }

    // The picture is a new object owned by the test and released below.
    GdkPixbuf* shot = gtk_offscreen_window_get_pixbuf(GTK_OFFSCREEN_WINDOW(window));
    ASSERT_NE(shot, nullptr);
    g_mkdir_with_parents(LANTROVE_SCREENS_DIR, 0755);
    GError* error = nullptr;
    // The final null ends the list of option names and values that this variadic function reads.
    EXPECT_TRUE(gdk_pixbuf_save(shot, LANTROVE_SCREENS_DIR "/lantrove_thunar_page.png", "png", &error, nullptr))
        << (error ? error->message : "");
    if (error)
        g_error_free(error);
    // Text drawn on the background: dark pixels in the text column, the background light.
    const int width = gdk_pixbuf_get_width(shot), height = gdk_pixbuf_get_height(shot);
    // Rows may be padded, so the start of a row comes from the stride and not from width times
    // channels. With 4 channels, x = 173 lies 692 bytes into its row.
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int dark = 0;
    // Starting at a third of the width, 173 of 520 pixels, leaves out most of the caption column.
    // Only the first channel is compared, which is enough for dark text on a light ground.
    for (int y = 0; y < height; ++y)
        for (int x = width / 3; x < width; ++x)
            dark += pixels[y * stride + x * channels] < 96;
    EXPECT_GT(dark, 100) << "the texts are drawn";
    // Two pixels in from the bottom right corner lies within the 12-pixel border that buildPage
    // puts around the grid, so no text can cover it.
    EXPECT_GT(pixels[(height - 2) * stride + (width - 2) * channels], 150) << "on a light background";
    g_object_unref(shot);
    // Destroying the window destroys the page inside it as well, so the page needs no release of
    // its own.
    gtk_widget_destroy(window);
}

TEST_F(ThunarPageTest, OtherFilesGetNoPage)
{
    // getPages turns the file away on its type alone, before asking for its location, so the path
    // is not opened.
    EXPECT_TRUE(pages({fileInfo("/etc/hostname", "text/plain")}).empty());
}

} // namespace
