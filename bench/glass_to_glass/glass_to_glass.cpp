// Glass-to-glass benchmark of one configuration, on the X display it is started on:
//   glass_to_glass --codec h264|vp8 --scene still|static|motion [--seconds 20]
// (still: nothing changes, so only rate and CPU count; static: a still desktop with the clock strip)
// Runs a real nevlor-signal on loopback and two bench_peer processes (sharing and helper side),
// the painter on the display, and prints latency, frame rate, bandwidth, CPU, input latency and the
// time from accept to the first frame. See run for the whole matrix.
#include "tests/support/signal_server.h"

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
    Peer(const std::string& signalUrl, const QString& codec)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", QString::fromStdString(home));
        env.insert("NEVLOR_SIGNAL", QString::fromStdString(signalUrl));
        env.insert("NEVLOR_STUN", "stun:127.0.0.1:9");
        env.insert("NEVLOR_ICE_ADDRESSES", "127.0.0.1");
        env.insert("NEVLOR_CODEC", codec);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] {
            while (process.canReadLine())
                lines.push_back(process.readLine().trimmed().toStdString());
        });
        process.start(QString::fromUtf8(NEVLOR_BENCH_PEER), {});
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
    QString codec = "h264", scene = "static";
    int seconds = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--codec")
            codec = argv[i + 1];
        else if (key == "--scene")
            scene = argv[i + 1];
        else if (key == "--seconds")
            seconds = std::atoi(argv[i + 1]);
    }

    nevlor::test::SignalServer server;
    QProcess painter;
    painter.start(QString::fromUtf8(NEVLOR_BENCH_PAINTER), scene == "motion"  ? QStringList{"--motion"}
                                                           : scene == "still" ? QStringList{"--still"}
                                                                              : QStringList{});
    painter.waitForStarted();
    Peer shared(server.url(), codec);
    Peer helper(server.url(), codec);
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
        return 1;
    }
    const double acceptToFirstMs = double(field(first, 1) - field(accepted, 1)) / 1000.0;
    // Where that time goes: the offer sent (sharing), the answer sent (viewing), the first frame.
    const long acceptedAt = field(accepted, 1);
    const double offeredMs = double(field(shared.wait("phase 7"), 2) - acceptedAt) / 1000.0;
    const double answeredMs = double(field(helper.wait("phase 6"), 2) - acceptedAt) / 1000.0;

    spin([] { return false; }, 2000); // let the encoder and the rate settle
    const size_t helperFrom = helper.lines.size(), sharedFrom = shared.lines.size();
    const double sharedCpu0 = shared.cpuSeconds(), helperCpu0 = helper.cpuSeconds();
    const std::int64_t t0 = steadyUs();
    const int probes = std::max(1, seconds * 10);
    helper.send("probe " + std::to_string(probes) + " 50"); // half the run
    spin([] { return false; }, seconds * 1000);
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

    const char* display = std::getenv("DISPLAY");
    std::printf("%s %-4s %-6s  glass-to-glass p10 %5.1f  median %5.1f  p90 %5.1f ms (%zu of %zu frames read)  |  "
                "%4.1f fps  |  %5.0f kbit/s  |  CPU shared %.2f, helper %.2f cores  |  input median %.2f p90 %.2f ms "
                "(%zu)  |  accept to first frame %.0f ms\n",
                std::getenv("NEVLOR_BENCH_SIZE") ? std::getenv("NEVLOR_BENCH_SIZE") : (display ? display : ""),
                codec.toStdString().c_str(), scene.toStdString().c_str(), percentile(latency, 0.1),
                percentile(latency, 0.5), percentile(latency, 0.9), latency.size(), frames, double(frames) / elapsed,
                meanKbps, sharedCpu, helperCpu, percentile(input, 0.5), percentile(input, 0.9), input.size(),
                acceptToFirstMs);
    const auto statsLines = std::count_if(helper.lines.begin(), helper.lines.end(),
                                          [](const std::string& l) { return l.rfind("stats ", 0) == 0; });
    std::printf("    accept: offer sent after %.0f ms, answer sent after %.0f ms, first frame after %.0f ms\n",
                offeredMs, answeredMs, acceptToFirstMs);
    for (auto it = helper.lines.rbegin(); statsLines && it != helper.lines.rend(); ++it)
        if (it->rfind("stats ", 0) == 0) {
            std::printf("    helper's last statistics line: %s\n", it->substr(6).c_str());
            break;
        }
    painter.kill();
    painter.waitForFinished();
    return 0;
}
