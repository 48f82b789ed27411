// A data channel: ordered, reliable text and binary messages over the connection.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace nevlor::rtc {

enum class DataChannelState { connecting, open, closing, closed };

struct DataChannelMessage {
    std::string data; // UTF-8 text, or the bytes of a binary message
    bool binary = false;
};

class DataChannel {
public:
    struct Impl;
    explicit DataChannel(std::shared_ptr<Impl> impl);
    ~DataChannel();

    std::string label() const;
    DataChannelState readyState() const;

    // Sends one text message. False when the channel is not open or the text could not be queued.
    bool send(const std::string& text);
    // Bytes of sent messages that the channel still holds, not yet handed to the network.
    uint64_t bufferedAmount() const;
    void close();

    // Handlers run on the UI thread. Setting one replaces the previous.
    void onOpen(std::function<void()> handler);
    void onClose(std::function<void()> handler);
    void onMessage(std::function<void(const DataChannelMessage&)> handler);

    const std::shared_ptr<Impl>& impl() const { return _d; }

private:
    std::shared_ptr<Impl> _d;
};

} // namespace nevlor::rtc
