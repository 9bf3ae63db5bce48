// The Thunar extension: a property-page provider that adds the capture page to the properties
// window of capture files. Thunar loads the module in-process and calls it on its user-interface
// thread.

#include "common/TextCodec.h"
#include "lantrove/CaptureFileType.h"
#include "lantrove/CaptureInfoPage.h"
#include "lantrove/LantroveIds.h"
#include "lantrove/LantroveLanguage.h"
#include "platform/resources/ResourceModule.h"

#include <gtk/gtk.h>
// Some of the extension interface's headers leave out the C linkage markers.
extern "C" {
#include <thunarx/thunarx.h>
}

#include <string>

namespace {

struct LantrovePageProvider {
    GObject parent;
};
struct LantrovePageProviderClass {
    GObjectClass parentClass;
};

GType providerTypes[1];

std::string utf8(const std::wstring& text) { return common::TextCodec::toUtf8(text); }

// The page: a label and a selectable text per field; each text is named by its control id.
GtkWidget* buildPage(const CaptureInfoPage& page, const platform::ResourceModule& strings)
{
    const std::string title = utf8(strings.string(lantrove::ids::kPageTitle).value_or(L""));
    GtkWidget* widget = thunarx_property_page_new(title.c_str());
    GtkWidget* grid = gtk_grid_new();
    gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
    gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
    gtk_container_set_border_width(GTK_CONTAINER(grid), 12);
    int row = 0;
    for (const CaptureInfoPage::Field& f : CaptureInfoPage::fields()) {
        const std::string label = utf8(strings.string(f.label).value_or(L""));
        GtkWidget* caption = gtk_label_new(label.c_str());
        gtk_label_set_xalign(GTK_LABEL(caption), 1.0f);
        gtk_label_set_yalign(GTK_LABEL(caption), 0.0f);
        GtkWidget* value = gtk_label_new(utf8(page.*f.text).c_str());
        gtk_widget_set_name(value, std::to_string(f.control).c_str());
        gtk_label_set_xalign(GTK_LABEL(value), 0.0f);
        gtk_label_set_selectable(GTK_LABEL(value), TRUE);
        gtk_label_set_line_wrap(GTK_LABEL(value), TRUE);
        gtk_widget_set_hexpand(value, TRUE);
        gtk_grid_attach(GTK_GRID(grid), caption, 0, row, 1, 1);
        gtk_grid_attach(GTK_GRID(grid), value, 1, row, 1, 1);
        ++row;
    }
    gtk_container_add(GTK_CONTAINER(widget), grid);
    gtk_widget_show_all(grid);
    return widget;
}

// The page of the first selected file, when it is a local capture file; none otherwise.
GList* getPages(ThunarxPropertyPageProvider*, GList* files)
{
    if (!files || !THUNARX_IS_FILE_INFO(files->data))
        return nullptr;
    ThunarxFileInfo* file = THUNARX_FILE_INFO(files->data);
    if (!thunarx_file_info_has_mime_type(file, lantrove::kCaptureMimeType))
        return nullptr;
    GFile* location = thunarx_file_info_get_location(file);
    char* path = location ? g_file_get_path(location) : nullptr;
    if (location)
        g_object_unref(location);
    if (!path)
        return nullptr;
    const std::wstring capture = common::TextCodec::fromUtf8(path);
    g_free(path);

    const std::unique_ptr<platform::ResourceModule> strings = LantroveLanguage::load();
    if (!strings)
        return nullptr;
    return g_list_append(nullptr, buildPage(fillCaptureInfoPage(capture, *strings), *strings));
}

void providerInterfaceInit(ThunarxPropertyPageProviderIface* iface) { iface->get_pages = getPages; }

GType registerProviderType(ThunarxProviderPlugin* plugin)
{
    static const GTypeInfo info = {
        sizeof(LantrovePageProviderClass), nullptr, nullptr, nullptr, nullptr, nullptr,
        sizeof(LantrovePageProvider),      0,       nullptr, nullptr,
    };
    const GType type = thunarx_provider_plugin_register_type(plugin, G_TYPE_OBJECT, "LantrovePageProvider", &info,
                                                             static_cast<GTypeFlags>(0));
    static const GInterfaceInfo provider = {
        reinterpret_cast<GInterfaceInitFunc>(reinterpret_cast<void (*)()>(providerInterfaceInit)), nullptr, nullptr};
    thunarx_provider_plugin_add_interface(plugin, type, THUNARX_TYPE_PROPERTY_PAGE_PROVIDER, &provider);
    return type;
}

} // namespace

extern "C" {

G_MODULE_EXPORT void thunar_extension_initialize(ThunarxProviderPlugin* plugin)
{
    // The module's types stay registered with GObject, so it must stay loaded.
    thunarx_provider_plugin_set_resident(plugin, TRUE);
    providerTypes[0] = registerProviderType(plugin);
}

G_MODULE_EXPORT void thunar_extension_shutdown(void) {}

G_MODULE_EXPORT void thunar_extension_list_types(const GType** types, gint* count)
{
    *types = providerTypes;
    *count = 1;
}

} // extern "C"
