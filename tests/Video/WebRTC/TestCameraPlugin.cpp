// A GStreamer plugin built only for the tests: a device provider that lists stand-in
// cameras among the machine's video sources, so the camera engine's own path (device
// monitor, the device's caps and its source element) runs without a webcam.
//
// The cameras are read from WENDELBROOK_TEST_CAMERAS at every probe, one per line:
//     display name|source element|caps|properties
// The source element is a description of one element ("videotestsrc is-live=true");
// properties are a structure ("properties,is-default=true"). A device whose properties
// say device.api=v4l2 makes a v4l2src on its device.path, as the framework's own provider
// does. Unset, there is one camera: a live test picture.

// The source package the plugin reports.
#define PACKAGE "wendelbrook-tests"

#include <gst/gst.h>

#include <string>
#include <vector>

namespace {

constexpr const char *kDefaultCameras = "Test Camera|videotestsrc is-live=true pattern=ball"
                                        "|video/x-raw,format=YUY2,width=640,height=480,framerate=30/1;"
                                        "video/x-raw,format=YUY2,width=320,height=240,framerate={30/1,15/1}"
                                        "|properties,device.api=test";

} // namespace

struct WbTestCamera {
    GstDevice parent;
    gchar *element;
};
struct WbTestCameraClass {
    GstDeviceClass parent_class;
};
G_DEFINE_TYPE(WbTestCamera, wb_test_camera, GST_TYPE_DEVICE)

static GstElement *wb_test_camera_create_element(GstDevice *device, const gchar *name)
{
    GstStructure *properties = gst_device_get_properties(device);
    GstElement *element = nullptr;
    if (properties && g_strcmp0(gst_structure_get_string(properties, "device.api"), "v4l2") == 0) {
        element = gst_element_factory_make("v4l2src", name);
        if (element)
            g_object_set(element, "device", gst_structure_get_string(properties, "device.path"), nullptr);
    } else {
        GError *error = nullptr;
        element = gst_parse_launch(reinterpret_cast<WbTestCamera *>(device)->element, &error);
        g_clear_error(&error);
        if (element && name)
            gst_object_set_name(GST_OBJECT(element), name);
    }
    if (properties)
        gst_structure_free(properties);
    return element;
}

static void wb_test_camera_finalize(GObject *object)
{
    g_free(reinterpret_cast<WbTestCamera *>(object)->element);
    G_OBJECT_CLASS(wb_test_camera_parent_class)->finalize(object);
}

static void wb_test_camera_class_init(WbTestCameraClass *klass)
{
    GST_DEVICE_CLASS(klass)->create_element = wb_test_camera_create_element;
    G_OBJECT_CLASS(klass)->finalize = wb_test_camera_finalize;
}

static void wb_test_camera_init(WbTestCamera *) { }

struct WbTestCameraProvider {
    GstDeviceProvider parent;
};
struct WbTestCameraProviderClass {
    GstDeviceProviderClass parent_class;
};
G_DEFINE_TYPE(WbTestCameraProvider, wb_test_camera_provider, GST_TYPE_DEVICE_PROVIDER)

static std::vector<std::string> split(const std::string &text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

static GList *wb_test_camera_provider_probe(GstDeviceProvider *)
{
    const gchar *cameras = g_getenv("WENDELBROOK_TEST_CAMERAS");
    GList *devices = nullptr;
    for (const std::string &line : split(cameras ? cameras : kDefaultCameras, '\n')) {
        std::vector<std::string> fields = split(line, '|');
        if (fields.size() < 3)
            continue;
        fields.resize(4);
        GstCaps *caps = gst_caps_from_string(fields[2].c_str());
        GstStructure *properties = fields[3].empty() ? nullptr : gst_structure_from_string(fields[3].c_str(), nullptr);
        auto *device = static_cast<WbTestCamera *>(g_object_new(wb_test_camera_get_type(), "display-name",
                                                                fields[0].c_str(), "device-class", "Video/Source",
                                                                "caps", caps, "properties", properties, nullptr));
        device->element = g_strdup(fields[1].c_str());
        if (caps)
            gst_caps_unref(caps);
        if (properties)
            gst_structure_free(properties);
        devices = g_list_append(devices, gst_object_ref_sink(device));
    }
    return devices;
}

// A started provider answers every later look with the list it had at the start. Refusing
// to start keeps every look a probe, whoever starts a monitor, so a test may change the list
// between two looks.
static gboolean wb_test_camera_provider_start(GstDeviceProvider *)
{
    return FALSE;
}

static void wb_test_camera_provider_class_init(WbTestCameraProviderClass *klass)
{
    GstDeviceProviderClass *provider = GST_DEVICE_PROVIDER_CLASS(klass);
    provider->probe = wb_test_camera_provider_probe;
    provider->start = wb_test_camera_provider_start;
    gst_device_provider_class_set_static_metadata(provider, "Wendelbrook test cameras", "Source/Video",
                                                  "Stand-in cameras for tests", "Wendelbrook");
}

static void wb_test_camera_provider_init(WbTestCameraProvider *) { }

static gboolean plugin_init(GstPlugin *plugin)
{
    return gst_device_provider_register(plugin, "wendelbrooktestcameras", GST_RANK_PRIMARY,
                                        wb_test_camera_provider_get_type());
}

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, wendelbrooktestcamera, "Stand-in cameras for tests",
                  plugin_init, "1.0", "Proprietary", "Wendelbrook", "https://wendelbrook.com")
