// Small RAII helpers over GStreamer's reference counting.
#pragma once

#include <gst/gst.h>

#include <memory>
#include <string>

namespace nevlor::rtc::internal {

struct ObjectUnref {
    void operator()(gpointer object) const
    {
        if (object)
            gst_object_unref(object);
    }
};
template <class T>
using GstRef = std::unique_ptr<T, ObjectUnref>;

struct CapsUnref {
    void operator()(GstCaps* caps) const
    {
        if (caps)
            gst_caps_unref(caps);
    }
};
using CapsRef = std::unique_ptr<GstCaps, CapsUnref>;

// Makes an element or returns null; the name is for the debug log.
inline GstElement* makeElement(const char* factory, const char* name = nullptr)
{
    return gst_element_factory_make(factory, name);
}

inline bool elementExists(const char* factory)
{
    GstElementFactory* found = gst_element_factory_find(factory);
    if (!found)
        return false;
    gst_object_unref(found);
    return true;
}

// Connects a signal whose handler data is a heap copy of `data`, freed with the handler.
template <class Data, class Callback>
gulong connectWithData(gpointer instance, const char* signal, Callback callback, Data data,
                       GConnectFlags flags = GConnectFlags(0))
{
    return g_signal_connect_data(
        instance, signal, G_CALLBACK(callback), new Data(std::move(data)),
        [](gpointer owned, GClosure*) { delete static_cast<Data*>(owned); }, flags);
}

inline std::string takeString(gchar* text)
{
    std::string copy = text ? text : "";
    g_free(text);
    return copy;
}

} // namespace nevlor::rtc::internal
