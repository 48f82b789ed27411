// Glass-to-glass benchmark of one configuration, on the X display it is started on:
//   glass_to_glass --codec h264|vp8 --scene still|static|motion|pointer [--seconds 20] [--route direct|relay]
//                  [--link KBPS:RTTMS [--queue-ms 500] [--widen-at SECONDS --widen-to KBPS]
//                   [--loss PCT [--burst N]]]
// (still: nothing changes, so only rate and CPU count; static: a still desktop with the clock strip;
// pointer: a still grey screen over which the pointer moves a step every 1/60 s, and the delay from each
// move to the helper's picture showing it, see pointer_probe.h;
// --link: the two peers in two network namespaces joined by a shaped path, see shaped_link.h; the
// figures are then also given for every 10 s of the run, to show whether the delay climbs)
// Runs a real nevlor-signal on loopback and two bench_peer processes (sharing and helper side),
// the painter on the display, and prints latency, frame rate, bandwidth, CPU, input latency and the
// time from accept to the first frame. With --route relay, a coturn on loopback carries everything:
// the server hands out its address with credentials, and both peers allow relayed candidates only
// (NEVLOR_ICE_TRANSPORT_POLICY=relay); not with --link. See run for the whole matrix.
// With --browser vp8|h264|auto (a comma-separated list; default off), the same configuration then runs
// again as a browser's screen share (Debian's Chromium on both sides, see browser_share.h), on the same
// screen with the same painter and, with --link, through the same path; its figures are printed beside
// Nevlor's with the ratios Nevlor / browser.
#include "tests/support/signal_server.h"
#include "tests/support/turn_server.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "browser_share.h"
#include "link_figures.h"
#include "picture_match.h"
#include "pointer_probe.h"
#include "samples.h"
#include "shaped_link.h"
#include "strip.h"

namespace {

using nevlor::bench::steadyUs;

void spin(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class Peer {
public:
    // `wrapper` runs the peer in a network namespace where `address` is its own.
    Peer(const std::string& signalUrl, const QString& codec, bool relayOnly,
         const std::vector<std::string>& wrapper = {}, const QString& address = "127.0.0.1",
         const std::vector<std::pair<QString, QString>>& extraEnvironment = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [name, value] : extraEnvironment)
            env.insert(name, value);
        env.insert("HOME", QString::fromStdString(home));
        env.insert("TMPDIR", QString::fromStdString(home)); // its statistics log
        env.insert("NEVLOR_SIGNAL", QString::fromStdString(signalUrl));
        env.insert("NEVLOR_STUN", "stun:127.0.0.1:9");
        env.insert("NEVLOR_ICE_ADDRESSES", address);
        env.insert("NEVLOR_CODEC", codec);
        if (relayOnly)
            env.insert("NEVLOR_ICE_TRANSPORT_POLICY", "relay");
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine()) {
                lines.push_back(process.readLine().trimmed().toStdString());
                times.push_back(steadyUs());
            }
        });
        QStringList arguments;
        for (const std::string& word : wrapper)
            arguments << QString::fromStdString(word);
        arguments << QString::fromUtf8(NEVLOR_BENCH_PEER);
        const QString program = arguments.takeFirst();
        process.start(program, arguments);
        id = wait("id ").substr(3);
    }
    ~Peer()
    {
        process.write("quit\n");
        if (!process.waitForFinished(5000))
            process.kill();

        std::string command = "rm -rf '" + home + "'";
        std::system(command.c_str());
    }
    // The lines of the session's statistics log that record the sender's target rate.
    std::vector<std::string> targetLines() const
    {
        std::ifstream in(home + "/nevlor-stats.log");
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            if (line.find(" target ") != std::string::npos)
                found.push_back(line);
        return found;
    }
    void send(const std::string& line) { process.write((line + "\n").c_str()); }
    std::string wait(const std::string& prefix, int ms = 30000, size_t from = 0)
    {
        std::string found;
        spin(
            [&] {
                for (size_t i = from; i < lines.size(); ++i)
                    if (lines[i].rfind(prefix, 0) == 0)
                        return !(found = lines[i]).empty();
                return false;
            },
            ms);
        return found;
    }
    // utime + stime in seconds, from /proc.
    double cpuSeconds() const
    {
        std::ifstream stat("/proc/" + std::to_string(process.processId()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
        if (f.size() < 13)
            return 0;
        return (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
    }

    std::string home = [] {
        char path[] = "/tmp/nevlor-bench-XXXXXX";
        return std::string(mkdtemp(path));
    }();
    QProcess process;
    std::vector<std::string> lines;
    std::vector<std::int64_t> times; // when each line was read
    std::string id;
};

long field(const std::string& line, int index)
{
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i <= index; ++i)
        in >> word;
    return std::stol(word);
}

struct Config {
    QString codec = "h264", scene = "static", route = "direct";
    int seconds = 20, linkKbps = 0, linkRttMs = 0, widenAt = 0, widenTo = 0, queueMs = 500;
    double lossPct = 0; // random loss on the link, both ways, in bursts of `burst` on average
    int burst = 0;
    std::vector<std::string> browsers; // the browser's codecs to run beside ("auto": its own choice)
    bool widens() const { return linkKbps > 0 && widenAt > 0 && widenTo > 0 && widenAt < seconds; }
};

std::string sizeName()
{
    const char* size = std::getenv("NEVLOR_BENCH_SIZE");
    const char* display = std::getenv("DISPLAY");
    return size ? size : (display ? display : "");
}

// The capture's frame-rate cap: the app's own, 60, unless NEVLOR_BENCH_FPS names another.
double capFps() { return std::getenv("NEVLOR_BENCH_FPS") ? std::atof(std::getenv("NEVLOR_BENCH_FPS")) : 60.0; }

// Whether the screen stands still apart from the strip, so that the helper's picture can be set against it.
bool stillPicture(const Config& config) { return config.scene == "still" || config.scene == "static"; }

// The PSNR of a picture the helper dumped (rows of B, G, R, x) against the shared screen as it is now.
double pictureMatch(const std::string& path, int width, int height)
{
    nevlor::bench::Picture shown;
    shown.width = width;
    shown.height = height;
    shown.pixels.resize(size_t(width) * size_t(height) * 4);
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(shown.pixels.data()), std::streamsize(shown.pixels.size())))
        return NAN;
    const char* display = std::getenv("DISPLAY");
    return nevlor::bench::lumaPsnr(nevlor::bench::grabScreen(display ? display : ""), shown).value_or(NAN);
}

// The repair by retransmission and the keyframes of each 10 s of the run, from the peers' "repair"
// lines (running counts): the helper's requests, its packets repaired in time, its FIR and PLI; the
// sharing side's packets resent and keyframes encoded.
void printRepairWindows(const nevlor::bench::Samples& samples, const Peer& helper, const Peer& shared)
{
    auto countsAt = [](const Peer& peer, std::int64_t at) {
        std::vector<long> counts(6, 0);
        for (const std::string& line : peer.lines) {
            if (line.rfind("repair ", 0) != 0 || field(line, 1) > at)
                continue;
            for (int i = 0; i < 6; ++i)
                counts[size_t(i)] = field(line, i + 2);
        }
        return counts;
    };
    const int window = 10;
    for (int from = 0; from + 2 < samples.seconds; from += window) {
        const std::int64_t begin = samples.start + std::int64_t(from) * 1'000'000;
        const std::int64_t end =
            std::min(begin + window * 1'000'000, samples.start + std::int64_t(samples.seconds * 1e6));
        const auto h0 = countsAt(helper, begin), h1 = countsAt(helper, end);
        const auto s0 = countsAt(shared, begin), s1 = countsAt(shared, end);
        std::printf("    %3d-%3d s: NACKs sent %ld  repaired %ld  |  resent %ld of %ld asked  |  keyframes asked %ld, "
                    "sent %ld\n",
                    from, from + window, h1[0] - h0[0], h1[1] - h0[1], s1[3] - s0[3], s1[4] - s0[4], h1[2] - h0[2],
                    s1[5] - s0[5]);
    }
}

// Nevlor's run: two bench_peer processes through a real nevlor-signal. Prints its figures; false when
// there was no picture.
bool runNevlor(const Config& config, nevlor::bench::ShapedLink* link, QProcess& painter,
               const std::vector<std::string>& painterLines, nevlor::bench::Samples& samples)
{
    const bool pointerScene = config.scene == "pointer";
    using nevlor::bench::ShapedLink;
    const bool relay = config.route == "relay";
    const int seconds = config.seconds;
    // On a shaped link the server sits beside the sharing side; the helper reaches it across the link.
    std::unique_ptr<nevlor::test::TurnServer> turn;
    std::vector<std::string> serverArguments;
    if (relay) {
        turn = std::make_unique<nevlor::test::TurnServer>();
        serverArguments = {"--turn", turn->url("udp"), "--turn-secret-file", turn->secretFile()};
    }
    auto server = link ? std::make_unique<nevlor::test::SignalServer>(std::vector<std::string>{}, std::string{},
                                                                      link->inA(), ShapedLink::addressA)
                       : std::make_unique<nevlor::test::SignalServer>(serverArguments);
    Peer shared(server->url(), config.codec, relay, link ? link->inA() : std::vector<std::string>{},
                link ? ShapedLink::addressA : "127.0.0.1");
    Peer helper(server->url(), config.codec, relay, link ? link->inB() : std::vector<std::string>{},
                link ? ShapedLink::addressB : "127.0.0.1",
                pointerScene ? std::vector<std::pair<QString, QString>>{{"NEVLOR_BENCH_POINTER", "1"}}
                             : std::vector<std::pair<QString, QString>>{});
    if (shared.wait("phase 2").empty() || helper.wait("phase 2").empty()) {
        std::fprintf(stderr, "glass_to_glass: the peers did not reach the server\n");
        return false;
    }
    // An app is up long before anyone accepts: let the peers finish loading plugins and making the
    // certificate first, as they do in the background at start.
    spin([] { return false; }, 3000);
    helper.send("request " + shared.id);
    if (shared.wait("phase 5").empty())
        return false;
    shared.send("accept");
    const std::string accepted = shared.wait("accepted ");
    const std::string first = helper.wait("first-frame ");
    if (first.empty()) {
        std::fprintf(stderr, "glass_to_glass: no video\n");
        for (const std::string& line : helper.lines)
            if (line.rfind("stats ", 0) == 0)
                std::fprintf(stderr, "    helper: %s\n", line.c_str());
        for (const std::string& line : helper.targetLines())
            std::fprintf(stderr, "    helper's log: %s\n", line.c_str());
        return false;
    }
    const double acceptToFirstMs = double(field(first, 1) - field(accepted, 1)) / 1000.0;
    // Where that time goes: the offer sent (sharing), the answer sent (viewing), the first frame.
    const long acceptedAt = field(accepted, 1);
    const double offeredMs = double(field(shared.wait("phase 7"), 2) - acceptedAt) / 1000.0;
    const double answeredMs = double(field(helper.wait("phase 6"), 2) - acceptedAt) / 1000.0;

    spin([] { return false; }, 2000); // let the encoder and the rate settle
    // The pointer scene: where the helper sees the resting pointer's left edge, against where it rests,
    // gives the offset of that edge from the pointer's position; then the pointer starts moving.
    int pointerOffset = 0;
    if (pointerScene) {
        int restX = -1, restRow = 0, restLeft = -1;
        for (const std::string& line : painterLines)
            if (line.rfind("ready ", 0) == 0)
                std::sscanf(line.c_str(), "ready %d %d", &restX, &restRow);
        for (auto it = helper.lines.rbegin(); it != helper.lines.rend() && restLeft < 0; ++it)
            if (it->rfind("pointer ", 0) == 0)
                restLeft = int(field(*it, 2));
        if (restX < 0 || restLeft < 0) {
            std::fprintf(stderr, "glass_to_glass: the helper does not see the resting pointer\n");
            return false;
        }
        pointerOffset = restLeft - restX;
    }
    const size_t painterFrom = painterLines.size();
    if (pointerScene)
        painter.write("move\n");
    const size_t helperFrom = helper.lines.size(), sharedFrom = shared.lines.size();
    const double sharedCpu0 = shared.cpuSeconds(), helperCpu0 = helper.cpuSeconds();
    const std::int64_t t0 = steadyUs();
    const int probes = std::max(1, seconds * 10);
    helper.send("probe " + std::to_string(probes) + " 50"); // half the run
    if (link && config.widens()) {
        spin([] { return false; }, config.widenAt * 1000);
        if (!link->setKbps(config.widenTo))
            std::fprintf(stderr, "glass_to_glass: the link did not take the new bandwidth\n");
        std::printf("    link widened to %d kbit/s after %d s\n", config.widenTo, config.widenAt);
        spin([] { return false; }, (seconds - config.widenAt) * 1000);
    } else {
        spin([] { return false; }, seconds * 1000);
    }
    const double elapsed = double(steadyUs() - t0) / 1e6;
    if (stillPicture(config)) {
        const std::string path = helper.home + "/frame.bgrx";
        helper.send("dump " + path);
        const std::string dumped = helper.wait("dumped ", 10000);
        samples.psnr =
            pictureMatch(path, dumped.empty() ? 0 : int(field(dumped, 1)), dumped.empty() ? 0 : int(field(dumped, 2)));
    }
    samples.start = t0;
    samples.seconds = elapsed;
    samples.cpuShared = (shared.cpuSeconds() - sharedCpu0) / elapsed;
    samples.cpuHelper = (helper.cpuSeconds() - helperCpu0) / elapsed;

    std::map<long, long> sent;
    // The helper prints its statistics line (made once a second) only when it changes, so a rate that
    // holds, a still screen's 0 above all, is printed once: the rate is read once a second from the
    // latest line, the one before the run included.
    std::vector<std::pair<std::int64_t, double>> rateLines;
    for (size_t i = 0; i < helper.lines.size(); ++i) {
        const std::string& line = helper.lines[i];
        if (line.rfind("stats ", 0) == 0)
            rateLines.emplace_back(helper.times[i], double(field(line, 1)));
        if (i < helperFrom)
            continue;
        if (line.rfind("shown ", 0) == 0)
            samples.shown.emplace_back(field(line, 1), field(line, 2));
        else if (line.rfind("sent ", 0) == 0)
            sent[field(line, 1)] = field(line, 2);
    }
    size_t nextRate = 0;
    double rate = NAN;
    for (std::int64_t at = t0 + 1'000'000; at <= t0 + std::int64_t(elapsed * 1e6); at += 1'000'000) {
        while (nextRate < rateLines.size() && rateLines[nextRate].first <= at)
            rate = rateLines[nextRate++].second;
        if (!std::isnan(rate))
            samples.kbps.emplace_back(at, rate);
    }
    std::vector<double> input;
    for (size_t i = sharedFrom; i < shared.lines.size(); ++i) {
        const std::string& line = shared.lines[i];
        if (line.rfind("inject ", 0) != 0)
            continue;
        std::istringstream in(line.substr(7));
        long at = 0;
        double x = 0;
        in >> at >> x;
        const auto probe = sent.find(std::lround(x * 1e6));
        if (probe != sent.end())
            input.push_back(double(at - probe->second) / 1000.0);
    }
    using nevlor::bench::percentile;
    // Each of the helper's frames whose pointer stands where a move put it: the delay from the latest such
    // move (the positions repeat only every few seconds), and how many moves a second the helper saw.
    std::vector<double> pointerDelay;
    size_t pointerMoves = 0, moves = 0;
    if (pointerScene) {
        std::vector<std::pair<std::int64_t, int>> warps; // steady µs, x
        for (size_t i = painterFrom; i < painterLines.size(); ++i) {
            long long at = 0;
            int x = 0;
            if (std::sscanf(painterLines[i].c_str(), "warp %lld %d", &at, &x) == 2)
                warps.emplace_back(at, x);
        }
        moves = warps.size();
        int lastLeft = -1;
        for (size_t i = helperFrom; i < helper.lines.size(); ++i) {
            const std::string& line = helper.lines[i];
            if (line.rfind("pointer ", 0) != 0)
                continue;
            const std::int64_t at = field(line, 1);
            const int left = int(field(line, 2));
            if (left < 0 || left == lastLeft)
                continue;
            lastLeft = left;
            ++pointerMoves;
            auto it = std::upper_bound(warps.begin(), warps.end(), std::make_pair(at, INT32_MAX));
            while (it != warps.begin()) {
                --it;
                if (it->second + pointerOffset == left) {
                    pointerDelay.push_back(double(at - it->first) / 1000.0);
                    break;
                }
            }
        }
    }
    const nevlor::bench::Summary s = nevlor::bench::summarize(samples);
    std::printf(
        "%s %-4s %-6s %-6s  glass-to-glass p10 %5.1f  median %5.1f  p90 %5.1f  max %5.1f ms (%zu of %zu frames read)  |  "
        "%4.1f fps  |  %5.0f kbit/s  |  CPU shared %.2f, helper %.2f cores  |  input median %.2f p90 %.2f ms "
        "(%zu)  |  accept to first frame %.0f ms\n",
        sizeName().c_str(), config.codec.toStdString().c_str(), config.scene.toStdString().c_str(),
        config.route.toStdString().c_str(), s.p10, s.median, s.p90, s.max, s.read, s.frames, s.fps, s.kbps,
        samples.cpuShared, samples.cpuHelper, percentile(input, 0.5), percentile(input, 0.9), input.size(),
        acceptToFirstMs);
    const auto statsLines = std::count_if(helper.lines.begin(), helper.lines.end(),
                                          [](const std::string& l) { return l.rfind("stats ", 0) == 0; });
    if (pointerScene)
        std::printf("    pointer: move to the helper's picture median %.1f  p90 %.1f  max %.1f ms (%zu read)  |  "
                    "%.1f positions a second shown of %.1f made\n",
                    percentile(pointerDelay, 0.5), percentile(pointerDelay, 0.9), percentile(pointerDelay, 1.0),
                    pointerDelay.size(), double(pointerMoves) / elapsed, double(moves) / elapsed);
    if (!std::isnan(samples.psnr))
        std::printf("    picture: luma PSNR %.1f dB against the shared screen at the end\n", samples.psnr);
    std::printf("    accept: offer sent after %.0f ms, answer sent after %.0f ms, first frame after %.0f ms\n",
                offeredMs, answeredMs, acceptToFirstMs);
    for (auto it = helper.lines.rbegin(); statsLines && it != helper.lines.rend(); ++it)
        if (it->rfind("stats ", 0) == 0) {
            std::printf("    helper's last statistics line: %s\n", it->substr(6).c_str());
            if (relay && it->find("relay") == std::string::npos)
                std::printf("    WARNING: the relay did not carry this session\n");
            break;
        }
    if (link) {
        nevlor::bench::printWindows(samples);
        printRepairWindows(samples, helper, shared);
        nevlor::bench::printLinkGoals(samples, config.linkKbps, config.widens() ? config.widenAt : 0, capFps());
        for (const std::string& line : helper.targetLines())
            std::printf("    %s\n", line.c_str());
    }
    return true;
}

// The browser's screen share of the same screen and painter, and its figures beside Nevlor's.
void runBrowser(const Config& config, const std::string& browserCodec, nevlor::bench::ShapedLink* link,
                const nevlor::bench::Samples* nevlor)
{
    using nevlor::bench::BrowserShare;
    using nevlor::bench::ShapedLink;
    if (link && !link->setKbps(config.linkKbps)) // as narrow as Nevlor's run began
        std::fprintf(stderr, "glass_to_glass: the link did not take its first bandwidth again\n");
    BrowserShare::Options options;
    options.codec = browserCodec == "auto" ? "" : browserCodec;
    const std::string size = sizeName();
    std::sscanf(size.c_str(), "%dx%d", &options.width, &options.height);
    options.sharedDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    options.strip = config.scene != "still";
    if (link) {
        options.inShared = link->inA();
        options.inHelper = link->inB();
        options.sharedAddress = ShapedLink::addressA;
        options.helperAddress = ShapedLink::addressB;
    }
    BrowserShare browser(options);
    if (!browser.error().empty()) {
        std::printf("%s browser-%s: no figures: %s\n", size.c_str(), browserCodec.c_str(), browser.error().c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // let the encoder and the rate settle, as for Nevlor
    nevlor::bench::Samples samples = browser.measure(config.seconds, [&](int second) {
        if (link && config.widens() && second == config.widenAt) {
            if (!link->setKbps(config.widenTo))
                std::fprintf(stderr, "glass_to_glass: the link did not take the new bandwidth\n");
            std::printf("    link widened to %d kbit/s after %d s\n", config.widenTo, config.widenAt);
        }
    });
    if (stillPicture(config)) {
        const char* display = std::getenv("DISPLAY");
        samples.psnr = nevlor::bench::lumaPsnr(nevlor::bench::grabScreen(display ? display : ""),
                                               nevlor::bench::grabScreen(browser.helperDisplay()))
                           .value_or(NAN);
    }
    const nevlor::bench::Summary s = nevlor::bench::summarize(samples);
    std::printf("%s %-4s %-6s %-6s  glass-to-glass p10 %5.1f  median %5.1f  p90 %5.1f  max %5.1f ms (%zu of %zu frames "
                "read)  |  %4.1f fps  |  %5.0f kbit/s  |  CPU shared %.2f, helper %.2f cores (browser)\n",
                size.c_str(), browserCodec.c_str(), config.scene.toStdString().c_str(), "chrom.", s.p10, s.median,
                s.p90, s.max, s.read, s.frames, s.fps, s.kbps, samples.cpuShared, samples.cpuHelper);
    std::printf("    browser: %s\n", browser.description().c_str());
    if (!std::isnan(samples.psnr))
        std::printf("    picture: luma PSNR %.1f dB against the shared screen at the end\n", samples.psnr);
    if (link) {
        nevlor::bench::printWindows(samples);
        nevlor::bench::printLinkGoals(samples, config.linkKbps, config.widens() ? config.widenAt : 0, capFps());
    }
    if (nevlor) {
        const nevlor::bench::Summary n = nevlor::bench::summarize(*nevlor);
        // The rate of the last 10 s too: both start high (Nevlor converges from its start rate, the
        // browser's estimate of the path ramps up), which the mean over the run mixes in.
        const auto lastTen = [](const nevlor::bench::Samples& run) {
            const std::int64_t end = run.start + std::int64_t(run.seconds * 1e6);
            return nevlor::bench::summarize(run, std::max(run.start, end - 10'000'000), end).kbps;
        };
        const double nLate = lastTen(*nevlor), sLate = lastTen(samples);
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : NAN; };
        std::printf("    Nevlor / browser-%s: median %.2f  p90 %.2f  max %.2f  |  fps %.2f  |  kbit/s %.2f (last 10 s: "
                    "%.0f / %.0f = %.2f)  |  CPU shared %.2f, helper %.2f  |  bits %s the browser's\n",
                    browserCodec.c_str(), ratio(n.median, s.median), ratio(n.p90, s.p90), ratio(n.max, s.max),
                    ratio(n.fps, s.fps), ratio(n.kbps, s.kbps), nLate, sLate, ratio(nLate, sLate),
                    ratio(nevlor->cpuShared, samples.cpuShared), ratio(nevlor->cpuHelper, samples.cpuHelper),
                    n.kbps <= s.kbps ? "at most" : "MORE than");
        if (!std::isnan(nevlor->psnr) || !std::isnan(samples.psnr))
            std::printf("    picture: luma PSNR Nevlor %.1f dB, browser-%s %.1f dB\n", nevlor->psnr,
                        browserCodec.c_str(), samples.psnr);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Config config;
    std::string browsers = "off";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--codec")
            config.codec = argv[i + 1];
        else if (key == "--scene")
            config.scene = argv[i + 1];
        else if (key == "--seconds")
            config.seconds = std::atoi(argv[i + 1]);
        else if (key == "--link")
            std::sscanf(argv[i + 1], "%d:%d", &config.linkKbps, &config.linkRttMs);
        else if (key == "--widen-at")
            config.widenAt = std::atoi(argv[i + 1]);
        else if (key == "--widen-to")
            config.widenTo = std::atoi(argv[i + 1]);
        else if (key == "--queue-ms")
            config.queueMs = std::atoi(argv[i + 1]);
        else if (key == "--loss")
            config.lossPct = std::atof(argv[i + 1]);
        else if (key == "--burst")
            config.burst = std::atoi(argv[i + 1]);
        else if (key == "--route")
            config.route = argv[i + 1];
        else if (key == "--browser")
            browsers = argv[i + 1];
    }
    if ((config.route != "direct" && config.route != "relay") || (config.route == "relay" && config.linkKbps > 0)) {
        std::fprintf(stderr, "glass_to_glass: --route is direct or relay, and relay goes without --link\n");
        return 2;
    }
    if (browsers != "off" && config.scene == "pointer") {
        std::fprintf(stderr, "glass_to_glass: the browser runs beside the still, static and motion scenes only\n");
        return 2;
    }
    if (browsers != "off") {
        std::istringstream list(browsers);
        for (std::string one; std::getline(list, one, ',');) {
            if (one != "auto" && one != "vp8" && one != "h264") {
                std::fprintf(stderr, "glass_to_glass: --browser is off or a list of auto, vp8 and h264\n");
                return 2;
            }
            config.browsers.push_back(one);
        }
    }

    std::unique_ptr<nevlor::bench::ShapedLink> link;
    if (config.linkKbps > 0) {
        link = std::make_unique<nevlor::bench::ShapedLink>(config.linkKbps, config.linkRttMs, config.queueMs);
        if (!link->error().empty()) {
            std::fprintf(stderr, "glass_to_glass: no shaped link: %s\n", link->error().c_str());
            return 1;
        }
        if (config.lossPct > 0 && !link->setLoss(config.lossPct, config.burst)) {
            std::fprintf(stderr, "glass_to_glass: the link did not take the loss\n");
            return 1;
        }
        if (config.lossPct > 0)
            std::printf("    link loses %.1f %% each way%s\n", config.lossPct,
                        config.burst > 1 ? (" in bursts of " + std::to_string(config.burst)).c_str() : "");
    }
    QProcess painter;
    std::vector<std::string> painterLines;
    QObject::connect(&painter, &QProcess::readyReadStandardOutput, [&] {
        while (painter.canReadLine())
            painterLines.push_back(painter.readLine().trimmed().toStdString());
    });
    painter.start(QString::fromUtf8(NEVLOR_BENCH_PAINTER), config.scene == "motion"    ? QStringList{"--motion"}
                                                           : config.scene == "still"   ? QStringList{"--still"}
                                                           : config.scene == "pointer" ? QStringList{"--pointer"}
                                                                                       : QStringList{});
    painter.waitForStarted();
    nevlor::bench::Samples nevlor;
    const bool pictured = runNevlor(config, link.get(), painter, painterLines, nevlor);
    for (const std::string& browserCodec : config.browsers)
        runBrowser(config, browserCodec, link.get(), pictured ? &nevlor : nullptr);
    painter.kill();
    painter.waitForFinished();
    return pictured ? 0 : 1;
}
