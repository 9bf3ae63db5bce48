// The GNOME Files extension loaded as GNOME Files loads it: dlopen, its three entry points, its
// types registered on a type module, and its provider asked for the models of a selection made
// of stand-ins for the host's file objects.

#include "CaptureFiles.h"

#include "common/TextCodec.h"
#include "lantrove/CaptureFileType.h"
#include "lantrove/CaptureInfoPage.h"
#include "lantrove/LantroveLanguage.h"
#include "platform/resources/ResourceModule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>
extern "C" {
#include <nautilus-extension.h>
}

#include <cstring>
#include <string>
#include <vector>

// ---- the host's file object, as much of it as an extension asks for ----

struct TestFileInfo {
    // Must stay the first member: GObject treats a pointer to the instance as a pointer to its
    // parent.
    GObject parent;
    // Both strings are owned copies set by fileInfo and freed in the finalizer.
    char* path;
    char* mimeType;
};
struct TestFileInfoClass {
    GObjectClass parentClass;
};

// Declared ahead because the type macro below names it as the interface's initialiser.
static void test_file_info_iface_init(NautilusFileInfoInterface* iface);
G_DEFINE_TYPE_WITH_CODE(TestFileInfo, test_file_info, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(NAUTILUS_TYPE_FILE_INFO, test_file_info_iface_init))

static void test_file_info_finalize(GObject* object)
{
    auto* self = reinterpret_cast<TestFileInfo*>(object);
    g_free(self->path);
    g_free(self->mimeType);
    // Chaining up lets GObject release what the base instance holds, so it comes last, after the
    // own strings are gone.
    G_OBJECT_CLASS(test_file_info_parent_class)->finalize(object);
}
// Nothing to set: GObject zero-fills a new instance, so both strings start null, which g_free
// accepts in the finalizer.
static void test_file_info_init(TestFileInfo*) {}
static void test_file_info_class_init(TestFileInfoClass* klass) { G_OBJECT_CLASS(klass)->finalize = test_file_info_finalize; }

// An interface pointer in GObject is the address of the instance itself, so the cast needs no
// offset.
static TestFileInfo* self(NautilusFileInfo* f) { return reinterpret_cast<TestFileInfo*>(f); }
static void test_file_info_iface_init(NautilusFileInfoInterface* iface)
{
    iface->is_gone = [](NautilusFileInfo*) -> gboolean { return FALSE; };
    // The string getters here return a fresh allocation each time, since the caller frees what it
    // gets. Handing out the stored pointer would lead to a double free in the finalizer.
    iface->get_name = [](NautilusFileInfo* f) { return g_path_get_basename(self(f)->path); };
    iface->get_uri = [](NautilusFileInfo* f) { return g_filename_to_uri(self(f)->path, nullptr, nullptr); };
    iface->get_uri_scheme = [](NautilusFileInfo*) { return g_strdup("file"); };
    iface->get_mime_type = [](NautilusFileInfo* f) { return g_strdup(self(f)->mimeType); };
    iface->is_mime_type = [](NautilusFileInfo* f, const char* type) -> gboolean {
        // An exact comparison: parent types and aliases do not match, and mimeType must not be
        // null.
        return std::strcmp(self(f)->mimeType, type) == 0;
    };
    iface->is_directory = [](NautilusFileInfo*) -> gboolean { return FALSE; };
    iface->get_file_type = [](NautilusFileInfo*) { return G_FILE_TYPE_REGULAR; };
    iface->get_location = [](NautilusFileInfo* f) { return g_file_new_for_path(self(f)->path); };
}

namespace {

// Returns the single reference that g_object_new creates. Passing the object to models hands that
// reference over.
NautilusFileInfo* fileInfo(const std::string& path, const char* mimeType)
{
    auto* f = static_cast<TestFileInfo*>(g_object_new(test_file_info_get_type(), nullptr));
    f->path = g_strdup(path.c_str());
    f->mimeType = g_strdup(mimeType);
    return NAUTILUS_FILE_INFO(f);
}

// ---- the host's module loader: a type module whose load runs the extension's initialiser ----

using InitializeFn = void (*)(GTypeModule*);
using ShutdownFn = void (*)();
using ListTypesFn = void (*)(const GType**, int*);

struct HostModule {
    GTypeModule parent;
};
struct HostModuleClass {
    GTypeModuleClass parentClass;
};

// The load and unload callbacks receive only the module, so the entry points reach them through
// these globals. They must be set before g_type_module_use, which calls through them.
InitializeFn initializeFn = nullptr;
ShutdownFn shutdownFn = nullptr;

} // namespace

G_DEFINE_TYPE(HostModule, host_module, G_TYPE_TYPE_MODULE)
static void host_module_init(HostModule*) {}
static void host_module_class_init(HostModuleClass* klass)
{
    // GTypeModule calls this when its use count goes from zero to one. Returning TRUE reports
    // success; FALSE would make g_type_module_use fail.
    G_TYPE_MODULE_CLASS(klass)->load = [](GTypeModule* m) -> gboolean {
        initializeFn(m);
        return TRUE;
    };
    // Runs only if the use count falls back to zero. The fixture never gives up the use it takes,
    // so the count stays above that.
    G_TYPE_MODULE_CLASS(klass)->unload = [](GTypeModule*) { shutdownFn(); };
}

namespace {

std::string utf8(const std::wstring& s) { return common::TextCodec::toUtf8(s); }

// The extension loaded once for the program, as the host keeps it.
class NautilusModuleTest : public ::testing::Test {
protected:
    // The order is fixed: resolve the entry points, load through the type module so that the types
    // get registered, and only then ask for the list of types.
    static void SetUpTestSuite()
    {
        // RTLD_NOW resolves all function symbols here, so a missing one fails this call with a
        // message instead of stopping a later test. RTLD_LOCAL keeps the extension's symbols out
        // of other libraries' lookups.
        handle = dlopen(NAUTILUS_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle, nullptr) << dlerror();
        initializeFn = reinterpret_cast<InitializeFn>(dlsym(handle, "nautilus_module_initialize"));
        shutdownFn = reinterpret_cast<ShutdownFn>(dlsym(handle, "nautilus_module_shutdown"));
        auto listTypes = reinterpret_cast<ListTypesFn>(dlsym(handle, "nautilus_module_list_types"));
        ASSERT_TRUE(initializeFn && shutdownFn && listTypes);
        module = static_cast<GTypeModule*>(g_object_new(host_module_get_type(), nullptr));
        g_type_module_set_name(module, "lantrove");
        ASSERT_TRUE(g_type_module_use(module));
        // The array belongs to the extension; only the type id is copied out of it, and nothing is
        // freed.
        const GType* types = nullptr;
        int count = 0;
        listTypes(&types, &count);
        ASSERT_EQ(count, 1);
        providerType = types[0];
    }

    // The models the provider gives for the files, in order; the files are released.
    static std::vector<NautilusPropertiesModel*> models(std::vector<NautilusFileInfo*> files)
    {
        // A fresh provider for each call, so no state carries over from one selection to the next.
        // An empty vector leaves the list null, which is how GLib represents an empty list.
        GObject* provider = static_cast<GObject*>(g_object_new(providerType, nullptr));
        GList* list = nullptr;
        for (NautilusFileInfo* f : files)
            list = g_list_append(list, f);
        GList* result = nautilus_properties_model_provider_get_models(NAUTILUS_PROPERTIES_MODEL_PROVIDER(provider), list);
        std::vector<NautilusPropertiesModel*> out;
        for (GList* m = result; m; m = m->next)
            out.push_back(NAUTILUS_PROPERTIES_MODEL(m->data));
        // Frees only the list cells: the references to the models pass to the caller through the
        // returned vector. The next call differs, as it drops the files' references along with
        // their cells.
        g_list_free(result);
        g_list_free_full(list, g_object_unref);
        g_object_unref(provider);
        return out;
    }

    static void* handle;
    static GTypeModule* module;
    // Zero, the invalid type, until the extension has listed its types.
    static GType providerType;
};

void* NautilusModuleTest::handle = nullptr;
GTypeModule* NautilusModuleTest::module = nullptr;
GType NautilusModuleTest::providerType = 0;

TEST_F(NautilusModuleTest, RegistersAPropertiesModelProvider)
{
    EXPECT_TRUE(g_type_is_a(providerType, NAUTILUS_TYPE_PROPERTIES_MODEL_PROVIDER));
    EXPECT_STREQ(g_type_name(providerType), "LantroveModelProvider");
}

TEST_F(NautilusModuleTest, ACaptureGetsTheCaptureSectionWithThePagesTexts)
{
    TestFolder dir;
    const std::string path = dir.file("evening.jrf").string();
    writeCapture(path, CaptureSpec{});
    const std::unique_ptr<platform::ResourceModule> strings = LantroveLanguage::load();
    ASSERT_NE(strings, nullptr);
    // The expected texts are computed here from the same capture and language module, so the
    // comparison below holds in whatever language the module supplies.
    const CaptureInfoPage page = fillCaptureInfoPage(common::TextCodec::fromUtf8(path), *strings);
    ASSERT_EQ(page.fileName, L"evening.jrf");
    // Guards the comparison below, which would prove little if the page had come out empty.
    ASSERT_FALSE(page.startTime.empty());

    // A second selected file changes nothing: the first one's page is shown.
    const auto found = models({fileInfo(path, lantrove::kCaptureMimeType), fileInfo("/etc/hostname", "text/plain")});
    ASSERT_EQ(found.size(), 1u);
    NautilusPropertiesModel* model = found[0];
    EXPECT_STREQ(nautilus_properties_model_get_title(model), "Capture");
    GListModel* items = nautilus_properties_model_get_model(model);
    const auto& fields = CaptureInfoPage::fields();
    // Fatal on a mismatch, because the loop uses one index for both the items and the fields.
    ASSERT_EQ(g_list_model_get_n_items(items), fields.size());
    for (guint i = 0; i < fields.size(); ++i) {
        // The list model returns a new reference, which is given back at the end of each round.
        auto* item = static_cast<NautilusPropertiesItem*>(g_list_model_get_item(items, i));
        SCOPED_TRACE(fields[i].control);
        EXPECT_EQ(nautilus_properties_item_get_name(item), utf8(strings->string(fields[i].label).value_or(L"")));
        // The field's text is a pointer to member, so the same table row picks the matching string
        // out of the page.
        EXPECT_EQ(nautilus_properties_item_get_value(item), utf8(page.*fields[i].text));
        g_object_unref(item);
    }
    g_object_unref(model);
}

TEST_F(NautilusModuleTest, OtherFilesGetNothingAndOnlyTheFirstSelectedCounts)
{
    TestFolder dir;
    const std::string path = dir.file("evening.jrf").string();
    writeCapture(path, CaptureSpec{});
    // The file is a real capture with the capture extension, yet its reported type is plain text:
    // the type decides, not the name or content.
    EXPECT_TRUE(models({fileInfo(path, "text/plain")}).empty());
    EXPECT_TRUE(models({fileInfo("/etc/hostname", "text/plain"), fileInfo(path, lantrove::kCaptureMimeType)}).empty())
        << "only the first selected file counts";
    EXPECT_TRUE(models({}).empty());
}

} // namespace
