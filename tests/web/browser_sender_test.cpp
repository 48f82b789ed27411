// A browser as the sender: Chromium sends a canvas's video over a real peer connection on loopback to the
// app's WebRTC layer, which receives it as the helper does. A browser fills its stream its own way (its
// own SSRCs, retransmission and error-correction streams), so the statistics line must take frame rate
// and size from the frames the helper decodes.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session/media/session_stats.h"
#include "browser.h"
#include "rtc/peer_connection.h"
#include "tests/rtc/rtc_test_support.h"
#include "tests/support/signal_server.h"

namespace nevlor::web {
namespace {

// The event loop's waits of the rtc layer's tests, with a browser's longer deadline.
constexpr int kDeadlineMs = 30000;

bool Turn(const std::function<bool()>& done) { return rtc::testing::waitFor(done, kDeadlineMs); }

template <class T>
rtc::Result<T> Await(rtc::Operation<T> operation)
{
    return rtc::testing::await(std::move(operation), kDeadlineMs);
}

// A 320x240 canvas that changes colour every 20 ms, sent by a peer connection of its own; answers with the
// offer once every candidate is in it.
constexpr char kOffer[] = R"JS((async () => {
  const canvas = document.createElement("canvas");
  canvas.width = 320;
  canvas.height = 240;
  document.body.append(canvas);
  const g = canvas.getContext("2d");
  let n = 0;
  setInterval(() => { g.fillStyle = `hsl(${(n++ * 37) % 360} 80% 50%)`; g.fillRect(0, 0, 320, 240); }, 20);
  const pc = new RTCPeerConnection();
  window.sender = pc;
  pc.addTrack(canvas.captureStream(30).getVideoTracks()[0]);
  await pc.setLocalDescription(await pc.createOffer());
  await new Promise((done) => {
    if (pc.iceGatheringState === "complete") return done();
    pc.addEventListener("icegatheringstatechange", () => pc.iceGatheringState === "complete" && done());
  });
  return pc.localDescription.sdp;
})())JS";

// The browser's own count of frames sent.
constexpr char kFramesSent[] = R"JS((async () => {
  let sent = 0;
  (await window.sender.getStats()).forEach((r) => { if (r.type === "outbound-rtp") sent += r.framesSent ?? 0; });
  return sent;
})())JS";

TEST(BrowserSender, TheStatisticsLineShowsTheDecodedFramesRateAndSize)
{
    test::SignalServer server({"--web"});
    Browser browser({.url = "http://127.0.0.1:" + std::to_string(server.port()) + "/"});
    ASSERT_TRUE(browser.Ok()) << browser.Error() << "\n" << browser.Output();
    const Json offer = browser.Eval(kOffer);
    ASSERT_TRUE(offer.is_string()) << browser.Error() << "\n" << browser.Output();

    auto pc = rtc::PeerConnection::create(rtc::defaultConfiguration());
    ASSERT_TRUE(pc);
    std::vector<rtc::IceCandidate> candidates;
    pc->onIceCandidate([&](const rtc::IceCandidate& c) { candidates.push_back(c); });
    bool tracked = false;
    pc->onTrack([&](const rtc::TrackEvent&) { tracked = true; });
    ASSERT_TRUE(Await(pc->setRemoteDescription({rtc::SdpType::offer, offer.get<std::string>()})));
    auto answer = Await(pc->createAnswer());
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(Await(pc->setLocalDescription(answer.value())));
    ASSERT_TRUE(browser
                    .Eval("window.sender.setRemoteDescription({type: 'answer', sdp: " +
                          Json(answer.value().sdp).dump() + "}).then(() => true)")
                    .is_boolean())
        << browser.Error();

    // Candidates go to the browser as they come, until the picture flows.
    auto deliver = [&] {
        for (const auto& c : std::exchange(candidates, {}))
            browser.Eval("window.sender.addIceCandidate(" +
                         Json{{"candidate", c.candidate}, {"sdpMLineIndex", c.sdpMLineIndex.value_or(0)}}.dump() +
                         ").then(() => true)");
    };
    ASSERT_TRUE(Turn([&] {
        deliver();
        return pc->connectionState() == rtc::PeerConnectionState::connected && tracked;
    })) << browser.Output();

    // The line as the helper shows it, sampled once a second as the helper does. Every line from the first
    // with a picture tells the picture's rate and size, also once the browser's retransmission stream has
    // begun (it probes the path with padding in the first seconds).
    StatsRate rate;
    std::vector<std::string> lines;
    int64_t decoded = 0;
    bool flowing = false;
    for (int sample = 0; sample < 60 && lines.size() < 8; ++sample) {
        QElapsedTimer second;
        second.start();
        Turn([&] { return second.elapsed() >= 1000; });
        auto stats = Await(pc->getStats());
        ASSERT_TRUE(stats) << stats.error();
        const QString line = statsLineFrom(stats.value(), rate);
        for (const auto& report : stats.value())
            if (report.type == "inbound-rtp" && report.text("kind") == "video")
                decoded = int64_t(report.number("framesDecoded").value_or(0));
        flowing = flowing || decoded > 0;
        if (flowing)
            lines.push_back(line.toStdString());
    }
    ASSERT_EQ(lines.size(), 8u) << "no picture within a minute\n" << browser.Output();
    // The first line with a picture has no rate yet (the rate needs two samples).
    for (size_t i = 1; i < lines.size(); ++i) {
        EXPECT_NE(lines[i].find(" · 320x240 · VP8 · "), std::string::npos) << lines[i];
        EXPECT_EQ(lines[i].find(" · 0 fps · "), std::string::npos) << lines[i];
        EXPECT_NE(lines[i].rfind("0 kbit/s", 0), 0u) << lines[i];
    }
    // Not more frames decoded than the browser has sent.
    const Json sent = browser.Eval(kFramesSent);
    ASSERT_TRUE(sent.is_number()) << browser.Error();
    EXPECT_GT(decoded, 30);
    EXPECT_LE(decoded, sent.get<int64_t>());
    pc->close();
}

} // namespace
} // namespace nevlor::web
