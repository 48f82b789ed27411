// Glass-to-glass benchmark of one configuration, on the X display it is started on:
//   glass_to_glass --codec h264|vp8 --scene still|static|motion|pointer [--seconds 20] [--route direct|relay]
//                  [--link KBPS:RTTMS [--queue-ms 500] [--widen-at SECONDS --widen-to KBPS]]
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
#include <unistd.h>
#include <vector>

#include "pointer_probe.h"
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

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    const double rank = p * double(values.size() - 1);
    const size_t low = size_t(rank);
    const size_t high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (rank - double(low));
}

long field(const std::string& line, int index)
{
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i <= index; ++i)
        in >> word;
    return std::stol(word);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString codec = "h264", scene = "static", route = "direct";
    int seconds = 20, linkKbps = 0, linkRttMs = 0, widenAt = 0, widenTo = 0, queueMs = 500;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--codec")
            codec = argv[i + 1];
        else if (key == "--scene")
            scene = argv[i + 1];
        else if (key == "--seconds")
            seconds = std::atoi(argv[i + 1]);
        else if (key == "--link")
            std::sscanf(argv[i + 1], "%d:%d", &linkKbps, &linkRttMs);
        else if (key == "--widen-at")
            widenAt = std::atoi(argv[i + 1]);
        else if (key == "--widen-to")
            widenTo = std::atoi(argv[i + 1]);
        else if (key == "--queue-ms")
            queueMs = std::atoi(argv[i + 1]);
        else if (key == "--route")
            route = argv[i + 1];
    }
    if ((route != "direct" && route != "relay") || (route == "relay" && linkKbps > 0)) {
        std::fprintf(stderr, "glass_to_glass: --route is direct or relay, and relay goes without --link\n");
        return 2;
    }
    const bool relay = route == "relay";

    std::unique_ptr<nevlor::bench::ShapedLink> link;
    if (linkKbps > 0) {
        link = std::make_unique<nevlor::bench::ShapedLink>(linkKbps, linkRttMs, queueMs);
        if (!link->error().empty()) {
            std::fprintf(stderr, "glass_to_glass: no shaped link: %s\n", link->error().c_str());
            return 1;
        }
    }
    using nevlor::bench::ShapedLink;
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
    const bool pointerScene = scene == "pointer";
    QProcess painter;
    std::vector<std::string> painterLines;
    QObject::connect(&painter, &QProcess::readyReadStandardOutput, [&] {
        while (painter.canReadLine())
            painterLines.push_back(painter.readLine().trimmed().toStdString());
    });
    painter.start(QString::fromUtf8(NEVLOR_BENCH_PAINTER), scene == "motion"  ? QStringList{"--motion"}
                                                           : scene == "still" ? QStringList{"--still"}
                                                           : pointerScene     ? QStringList{"--pointer"}
                                                                              : QStringList{});
    painter.waitForStarted();
    Peer shared(server->url(), codec, relay, link ? link->inA() : std::vector<std::string>{},
                link ? ShapedLink::addressA : "127.0.0.1");
    Peer helper(server->url(), codec, relay, link ? link->inB() : std::vector<std::string>{},
                link ? ShapedLink::addressB : "127.0.0.1",
                pointerScene ? std::vector<std::pair<QString, QString>>{{"NEVLOR_BENCH_POINTER", "1"}}
                             : std::vector<std::pair<QString, QString>>{});
    if (shared.wait("phase 2").empty() || helper.wait("phase 2").empty()) {
        std::fprintf(stderr, "glass_to_glass: the peers did not reach the server\n");
        return 1;
    }
    // An app is up long before anyone accepts: let the peers finish loading plugins and making the
    // certificate first, as they do in the background at start.
    spin([] { return false; }, 3000);
    helper.send("request " + shared.id);
    if (shared.wait("phase 5").empty())
        return 1;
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
        return 1;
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
            return 1;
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
    if (link && widenAt > 0 && widenTo > 0 && widenAt < seconds) {
        spin([] { return false; }, widenAt * 1000);
        if (!link->setKbps(widenTo))
            std::fprintf(stderr, "glass_to_glass: the link did not take the new bandwidth\n");
        std::printf("    link widened to %d kbit/s after %d s\n", widenTo, widenAt);
        spin([] { return false; }, (seconds - widenAt) * 1000);
    } else {
        spin([] { return false; }, seconds * 1000);
    }
    const double elapsed = double(steadyUs() - t0) / 1e6;
    const double sharedCpu = (shared.cpuSeconds() - sharedCpu0) / elapsed;
    const double helperCpu = (helper.cpuSeconds() - helperCpu0) / elapsed;

    std::vector<double> latency, kbps;
    size_t frames = 0;
    std::map<long, long> sent;
    for (size_t i = helperFrom; i < helper.lines.size(); ++i) {
        const std::string& line = helper.lines[i];
        if (line.rfind("shown ", 0) == 0) {
            ++frames;
            const long age = field(line, 2);
            if (age >= 0)
                latency.push_back(double(age) / 1000.0);
        } else if (line.rfind("stats ", 0) == 0) {
            kbps.push_back(double(field(line, 1)));
        } else if (line.rfind("sent ", 0) == 0) {
            sent[field(line, 1)] = field(line, 2);
        }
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
    double meanKbps = 0;
    for (double k : kbps)
        meanKbps += k / double(kbps.size());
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

    const char* display = std::getenv("DISPLAY");
    std::printf(
        "%s %-4s %-6s %-6s  glass-to-glass p10 %5.1f  median %5.1f  p90 %5.1f  max %5.1f ms (%zu of %zu frames read)  |  "
        "%4.1f fps  |  %5.0f kbit/s  |  CPU shared %.2f, helper %.2f cores  |  input median %.2f p90 %.2f ms "
        "(%zu)  |  accept to first frame %.0f ms\n",
        std::getenv("NEVLOR_BENCH_SIZE") ? std::getenv("NEVLOR_BENCH_SIZE") : (display ? display : ""),
        codec.toStdString().c_str(), scene.toStdString().c_str(), route.toStdString().c_str(), percentile(latency, 0.1),
        percentile(latency, 0.5), percentile(latency, 0.9), percentile(latency, 1.0), latency.size(), frames,
        double(frames) / elapsed, meanKbps, sharedCpu, helperCpu, percentile(input, 0.5), percentile(input, 0.9),
        input.size(), acceptToFirstMs);
    const auto statsLines = std::count_if(helper.lines.begin(), helper.lines.end(),
                                          [](const std::string& l) { return l.rfind("stats ", 0) == 0; });
    if (pointerScene)
        std::printf("    pointer: move to the helper's picture median %.1f  p90 %.1f  max %.1f ms (%zu read)  |  "
                    "%.1f positions a second shown of %.1f made\n",
                    percentile(pointerDelay, 0.5), percentile(pointerDelay, 0.9), percentile(pointerDelay, 1.0),
                    pointerDelay.size(), double(pointerMoves) / elapsed, double(moves) / elapsed);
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
        // Every 10 s of the run: glass-to-glass median and p90, frames a second and kbit/s at the helper.
        const int window = 10;
        std::vector<std::vector<double>> ages((seconds + window - 1) / window);
        std::vector<int> shown(ages.size());
        std::vector<std::vector<double>> rates(ages.size());
        for (size_t i = helperFrom; i < helper.lines.size(); ++i) {
            const std::string& line = helper.lines[i];
            const bool isShown = line.rfind("shown ", 0) == 0;
            const bool isStats = line.rfind("stats ", 0) == 0;
            if (!isShown && !isStats)
                continue;
            const std::int64_t at = isShown ? field(line, 1) : helper.times[i];
            const size_t w = size_t(std::max<std::int64_t>(0, at - t0) / 1'000'000 / window);
            if (w >= ages.size())
                continue;
            if (isShown) {
                ++shown[w];
                if (field(line, 2) >= 0)
                    ages[w].push_back(double(field(line, 2)) / 1000.0);
            } else {
                rates[w].push_back(double(field(line, 1)));
            }
        }
        for (size_t w = 0; w < ages.size(); ++w) {
            double mean = 0;
            for (double k : rates[w])
                mean += k / double(rates[w].size());
            std::printf("    %3zu-%3zu s: median %6.1f  p90 %6.1f  max %6.1f ms  |  %4.1f fps  |  %5.0f kbit/s\n",
                        w * window, (w + 1) * window, percentile(ages[w], 0.5), percentile(ages[w], 0.9),
                        percentile(ages[w], 1.0), double(shown[w]) / window, mean);
        }
        for (const std::string& line : helper.targetLines())
            std::printf("    %s\n", line.c_str());
    }
    painter.kill();
    painter.waitForFinished();
    return 0;
}
