// The GNOME Files extension: a properties-model provider that gives files of the capture type a
// "Capture" section holding the property page's texts. GNOME Files loads the module in-process
// and calls it on its user-interface thread.

#include "common/TextCodec.h"
#include "lantrove/CaptureFileType.h"
#include "lantrove/CaptureInfoPage.h"
#include "lantrove/LantroveIds.h"
#include "lantrove/LantroveLanguage.h"
#include "platform/resources/ResourceModule.h"

#include <gio/gio.h>
#include <glib-object.h>
#include <glib.h>
extern "C" {
#include <nautilus-extension.h>
}

namespace {

struct LantroveModelProvider {
    GObject parent;
};
struct LantroveModelProviderClass {
    GObjectClass parentClass;
};

GType providerTypes[1];

std::string utf8(const std::wstring& text) { return common::TextCodec::toUtf8(text); }

// The page of the first selected file, when it is a local capture file; none otherwise.
GList* getModels(NautilusPropertiesModelProvider*, GList* files)
{
    if (!files || !NAUTILUS_IS_FILE_INFO(files->data))
        return nullptr;
    NautilusFileInfo* file = NAUTILUS_FILE_INFO(files->data);
    if (!nautilus_file_info_is_mime_type(file, lantrove::kCaptureMimeType))
        return nullptr;
    GFile* location = nautilus_file_info_get_location(file);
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
    const CaptureInfoPage page = fillCaptureInfoPage(capture, *strings);
    GListStore* items = g_list_store_new(NAUTILUS_TYPE_PROPERTIES_ITEM);
    for (const CaptureInfoPage::Field& f : CaptureInfoPage::fields()) {
        const std::string label = utf8(strings->string(f.label).value_or(L""));
        const std::string value = utf8(page.*f.text);
        NautilusPropertiesItem* item = nautilus_properties_item_new(label.c_str(), value.c_str());
        g_list_store_append(items, item);
        g_object_unref(item);
    }
    const std::string title = utf8(strings->string(lantrove::ids::kPageTitle).value_or(L""));
    NautilusPropertiesModel* model = nautilus_properties_model_new(title.c_str(), G_LIST_MODEL(items));
    g_object_unref(items);
    return g_list_append(nullptr, model);
}

void providerInterfaceInit(NautilusPropertiesModelProviderInterface* iface) { iface->get_models = getModels; }

} // namespace

// GObject's type macros name these functions after the type.
static void lantrove_model_provider_init(LantroveModelProvider*) {}
static void lantrove_model_provider_class_init(LantroveModelProviderClass*) {}
static void lantrove_model_provider_class_finalize(LantroveModelProviderClass*) {}

G_DEFINE_DYNAMIC_TYPE_EXTENDED(LantroveModelProvider, lantrove_model_provider, G_TYPE_OBJECT, 0,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_PROPERTIES_MODEL_PROVIDER,
                                                             providerInterfaceInit))

extern "C" {

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule* module)
{
    lantrove_model_provider_register_type(module);
    providerTypes[0] = lantrove_model_provider_get_type();
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType** types, int* count)
{
    *types = providerTypes;
    *count = 1;
}

} // extern "C"
