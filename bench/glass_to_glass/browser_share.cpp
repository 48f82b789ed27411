/*
 * Sets up a complete browser-to-browser screen share and measures it from outside. The constructor
 * prepares the network, the helper's X server, both browsers and the offer/answer exchange, then
 * starts the strip reader; each step needs the ones before it, and the first failure stores its
 * reason and ends construction early. measure() relies on everything built there, so it may be
 * called only when error() is empty. It takes differences of the pages' running counters and of
 * the process trees' CPU times around a timed loop, and adds a summary to the description.
 */
#include "browser_share.h"

#include "harness/harness.h"
#include "tests/web/browser.h"

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "strip.h"

namespace nevlor::bench {

namespace {

using namespace std::chrono_literals;
using web::Json;

// utime + stime of every process below `root` (not `root` itself: the driver), in seconds.
double treeCpuSeconds(pid_t root)
{
    // One pass over /proc records each process's parent and CPU time, and the tree is walked only
    // afterwards, because a child may be listed before its parent.
    std::map<pid_t, std::vector<pid_t>> children;
    std::map<pid_t, double> cpu;
    DIR* proc = opendir("/proc");
    if (!proc)
        return 0;
    while (dirent* entry = readdir(proc)) {
        const pid_t pid = std::atoi(entry->d_name);
        // Entries that are not processes, such as "meminfo", convert to 0 and are skipped here.
        if (pid <= 0)
            continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        const std::string text((std::istreambuf_iterator<char>(stat)), {});
        // The command name stands in parentheses and may itself contain spaces or parentheses, so
        // fields are counted from the last ')'. Skipping ") " makes f[0] the state, f[1] the
        // parent's pid, and f[11] and f[12] utime and stime.
        const auto close = text.rfind(')');
        // A process that ends between the directory listing and the read leaves an empty text,
        // which has no ')' and is passed over.
        if (close == std::string::npos)
            continue;
        std::istringstream fields(text.substr(close + 2));
        const std::vector<std::string> f((std::istream_iterator<std::string>(fields)), {});
        if (f.size() < 13)
            continue;
        children[std::atoi(f[1].c_str())].push_back(pid);
        // The kernel counts in clock ticks: at 100 ticks a second, 250 user and 50 system ticks
        // make 3 s.
        cpu[pid] = (std::stod(f[11]) + std::stod(f[12])) / double(sysconf(_SC_CLK_TCK));
    }
    closedir(proc);
    double total = 0;
    // The walk starts from the children of `root`, which keeps its own time out of the sum.
    // Looking up a pid without children creates an empty list, so leaves need no special case.
    std::vector<pid_t> open = children[root];
    while (!open.empty()) {
        const pid_t pid = open.back();
        open.pop_back();
        total += cpu[pid];
        for (pid_t child : children[pid])
            open.push_back(child);
    }
    return total;
}

double number(const Json& stats, const char* key) { return stats.is_object() ? stats.value(key, 0.0) : 0.0; }
std::string text(const Json& stats, const char* key)
{
    // "?" keeps the summary line printable when a statistic is absent or is not a string.
    return stats.is_object() && stats.contains(key) && stats[key].is_string() ? stats[key].get<std::string>() : "?";
}

// The strip as the helper's screen shows it, from the reader's lines "shown <t> <age>".
std::vector<std::pair<std::int64_t, std::int64_t>> shownLines(const std::string& output)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> shown;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        long long at = 0, age = 0;
        // Both numbers must parse, so any other output of the reader is ignored.
        if (std::sscanf(line.c_str(), "shown %lld %lld", &at, &age) == 2)
            shown.emplace_back(at, age);
    }
    return shown;
}

} // namespace

BrowserShare::BrowserShare(Options options)
    : _options(std::move(options))
{
    // Chromium gathers candidates only on the interface of the default route, and never on loopback. On a
    // shaped link each side's route goes to the other; otherwise both sides share a namespace of their own
    // whose one interface (one end of a veth pair, 198.18.2.1) holds the default route: their packets go through the
    // namespace's loopback and no other address of the machine is used.
    if (_options.inShared.empty()) {
        // The process id keeps benches that run at the same time apart. Within one process the
        // name repeats, so one BrowserShare must be destroyed before the next is made.
        _namespace = "g2g" + std::to_string(getpid()) + "c";
        const std::vector<std::string> in = {"ip", "netns", "exec", _namespace};
        _options.inShared = _options.inHelper = in;
        // The order matters: the veth pair must exist before it gets an address, and g2g0 must be
        // up before a route can use it. A new namespace starts with its loopback down, and g2g0
        // has a carrier only once its peer g2g1 is up too.
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", _namespace},
            {"ip", "-n", _namespace, "link", "set", "lo", "up"},
            {"ip", "-n", _namespace, "link", "add", "g2g0", "type", "veth", "peer", "name", "g2g1"},
            {"ip", "-n", _namespace, "address", "add", "198.18.2.1/24", "dev", "g2g0"},
            {"ip", "-n", _namespace, "link", "set", "g2g0", "up"},
            {"ip", "-n", _namespace, "link", "set", "g2g1", "up"},
            {"ip", "-n", _namespace, "route", "add", "default", "dev", "g2g0"}};
        // fail() returns true, so the && chain stores the message and then leaves the constructor.
        // The object still counts as constructed, so its destructor runs and removes what was made
        // so far.
        for (const auto& step : steps)
            if (testing::RunCommand(step) != 0 && fail("no network namespace for the browsers (root is needed)"))
                return;
    } else {
        // `in` is taken by value because the command is appended to the namespace prefix, which
        // must stay unchanged for starting the browser later.
        auto routeTo = [](std::vector<std::string> in, const std::string& via) {
            in.insert(in.end(), {"ip", "route", "replace", "default", "via", via});
            return testing::RunCommand(in) == 0;
        };
        if ((!routeTo(_options.inShared, _options.helperAddress) ||
             !routeTo(_options.inHelper, _options.sharedAddress)) &&
            fail("no default route across the shaped link"))
            return;
    }
    testing::XServer::Options screen;
    screen.width = _options.width;
    screen.height = _options.height;
    _helperScreen = std::make_unique<testing::XServer>(screen);
    if (!_helperScreen->Ok() && fail("no X server for the helper's screen"))
        return;

    const std::string page = std::string("file://") + NEVLOR_BENCH_PAGE;
    // Both sides run as a user's browser does, but never in the background: a page that is not in front
    // would have its timers and painting held back.
    const std::vector<std::string> foreground = {"--disable-background-timer-throttling",
                                                 "--disable-renderer-backgrounding",
                                                 "--disable-backgrounding-occluded-windows"};
    web::Browser::Options shared;
    shared.url = page;
    // The sharing browser needs no window of its own (it would cover the painter); it captures the X screen
    // of its DISPLAY, the whole of it, chosen without the picker.
    shared.headless = true;
    shared.args = foreground;
    shared.args.push_back("--auto-select-desktop-capture-source=Entire screen");
    shared.env = {{"DISPLAY", _options.sharedDisplay}};
    shared.wrapper = _options.inShared;
    web::Browser::Options helper;
    helper.url = page;
    helper.headless = false;
    helper.width = 0; // the page fills the window, which fills the screen
    helper.args = foreground;
    helper.args.insert(helper.args.end(),
                       {"--window-position=0,0",
                        "--window-size=" + std::to_string(_options.width) + "," + std::to_string(_options.height),
                        "--autoplay-policy=no-user-gesture-required"});
    helper.env = _helperScreen->Env();
    helper.wrapper = _options.inHelper;
    _shared = std::make_unique<web::Browser>(shared);
    if (!_shared->Ok() && fail("the sharing browser did not start: " + _shared->Error() + "\n" + _shared->Output()))
        return;
    _helper = std::make_unique<web::Browser>(helper);
    if (!_helper->Ok() && fail("the viewing browser did not start: " + _helper->Error() + "\n" + _helper->Output()))
        return;

    // The request alone does not prove the change, so the page is polled until its inner size
    // equals the screen's.
    if (!_helper->Do({{"op", "fullscreen"}}).is_boolean() ||
        !_helper->WaitFor("innerWidth === screen.width && innerHeight === screen.height", 20s)) {
        fail("the viewing window is not in full screen: " + _helper->Error());
        return;
    }
    const Json asked = {
        {"width", _options.width}, {"height", _options.height}, {"fps", _options.fps}, {"codec", _options.codec}};
    const Json offer = _shared->Eval("offerScreen(" + asked.dump() + ")");
    if (!offer.is_object() && fail("no offer: " + _shared->Error()))
        return;
    // dump() turns the SDP into a quoted, escaped literal; its line breaks would otherwise end the
    // string inside the script.
    const Json answer = _helper->Eval("answerScreen(" + Json(offer["sdp"]).dump() + ")");
    if (!answer.is_string() && fail("no answer: " + _helper->Error()))
        return;
    if (!_shared->Eval("acceptAnswer(" + answer.dump() + ")").is_boolean() &&
        fail("the answer was refused: " + _shared->Error()))
        return;
    if (!_helper->WaitFor("showing()", 30s) &&
        fail("the viewing page shows no video: viewing " + _helper->Eval("state()").dump() + ", sharing " +
             _shared->Eval("state()").dump() + "\n" + _helper->Output() + _shared->Output()))
        return;

    // The reader starts only once the page reports video, and keeps running until the destructor
    // so that measure() can collect its lines.
    _reader = std::make_unique<testing::Process>(std::vector<std::string>{NEVLOR_BENCH_READER}, _helperScreen->Env());
    const bool strip = testing::WaitUntil(
        [&] {
            // With a strip, a line counts only if its age is not negative. On a still screen there
            // is no strip to read, so any "shown" line proves that the reader works.
            for (auto [at, age] : shownLines(_reader->Output()))
                if (age >= 0 || !_options.strip)
                    return true;
            return false;
        },
        30s);
    if (!strip) {
        const std::string shot = "/tmp/glass_to_glass-helper-screen.png";
        _helperScreen->Screenshot(shot);
        fail("the clock strip does not show on the helper's screen (see " + shot + ")");
        return;
    }
    const Json settings = offer["settings"];
    _description = "Chromium " + _shared->Version() + ", capture " + std::to_string(int(number(settings, "width"))) +
                   "x" + std::to_string(int(number(settings, "height"))) + " at " +
                   std::to_string(int(number(settings, "frameRate"))) + " fps";
}

BrowserShare::~BrowserShare()
{
    // Clients go before what they depend on: the reader and the viewing browser before the X
    // server they use, and both browsers before the namespace they run in.
    _reader.reset();
    _helper.reset();
    _shared.reset();
    _helperScreen.reset();
    if (!_namespace.empty())
        testing::RunCommand({"ip", "netns", "del", _namespace});
}

std::string BrowserShare::helperDisplay() const { return _helperScreen ? _helperScreen->Display() : std::string(); }

bool BrowserShare::fail(const std::string& why)
{
    // The constant true result lets callers write `condition && fail(...)` as the test of an early
    // return.
    _error = why;
    return true;
}

Samples BrowserShare::measure(int seconds, const std::function<void(int)>& everySecond)
{
    Samples samples;
    // Counters and CPU times run from the start of the browsers, so these first readings are
    // subtracted later to leave only the measured interval.
    const Json sent0 = _shared->Eval("videoStats()");
    Json received = _helper->Eval("videoStats()");
    const double sharedCpu0 = treeCpuSeconds(_shared->DriverPid()), helperCpu0 = treeCpuSeconds(_helper->DriverPid());
    samples.start = steadyUs();
    const auto begin = std::chrono::steady_clock::now();
    const Json received0 = received;
    for (int second = 1; second <= seconds; ++second) {
        // Each wake-up is computed from `begin`, not from the previous one, so the time spent
        // querying the page does not add up over the run.
        std::this_thread::sleep_until(begin + std::chrono::seconds(second));
        const Json now = _helper->Eval("videoStats()");
        // The divisor is the time between the page's own timestamps, not the nominal second. Bits
        // per millisecond equal kbit/s: 125000 bytes in 1000 ms give 1000. Without an advance in
        // time there is no sample and no division by zero.
        const double ms = number(now, "at") - number(received, "at");
        if (ms > 0)
            samples.kbps.emplace_back(steadyUs(),
                                      (number(now, "bytesReceived") - number(received, "bytesReceived")) * 8 / ms);
        received = now;
        // The callback comes after this second's sample, so a link it widens affects only later
        // samples. An empty function is allowed.
        if (everySecond)
            everySecond(second);
    }
    // The CPU figures are divided by the time that really passed, which gives cores: 30 CPU
    // seconds over 20 s are 1.5.
    samples.seconds = double(steadyUs() - samples.start) / 1e6;
    samples.cpuShared = (treeCpuSeconds(_shared->DriverPid()) - sharedCpu0) / samples.seconds;
    samples.cpuHelper = (treeCpuSeconds(_helper->DriverPid()) - helperCpu0) / samples.seconds;
    samples.shown = shownLines(_reader->Output());

    const Json sent = _shared->Eval("videoStats()");
    // Each side's rates use the interval between its own page's timestamps, in milliseconds, since
    // the two pages are not queried at the same moment.
    const double sentSeconds = (number(sent, "at") - number(sent0, "at")) / 1000;
    const double decodedSeconds = (number(received, "at") - number(received0, "at")) / 1000;
    char line[512];
    // Frame and bit rates are differences over the interval, or 0 if no time passed: 2500000 bytes
    // in 20 s print as 1000 kbit/s. The keyframe and PLI figures are totals since the connection
    // began. snprintf cuts a text that is too long for the buffer.
    std::snprintf(
        line, sizeof line,
        "; %s, encoder %s; sent %.0fx%.0f, %.1f fps encoded, %.1f decoded, %.0f kbit/s sent "
        "(%.0f with headers), limited by %s, %.0f keyframes, %.0f PLI; route %s",
        text(sent, "codec").c_str(), text(sent, "encoderImplementation").c_str(), number(sent, "frameWidth"),
        number(sent, "frameHeight"),
        sentSeconds > 0 ? (number(sent, "framesEncoded") - number(sent0, "framesEncoded")) / sentSeconds : 0,
        decodedSeconds > 0 ? (number(received, "framesDecoded") - number(received0, "framesDecoded")) / decodedSeconds
                           : 0,
        sentSeconds > 0 ? (number(sent, "bytesSent") - number(sent0, "bytesSent")) * 8 / 1000 / sentSeconds : 0,
        sentSeconds > 0 ? (number(sent, "bytesSent") + number(sent, "headerBytesSent") - number(sent0, "bytesSent") -
                           number(sent0, "headerBytesSent")) *
                              8 / 1000 / sentSeconds
                        : 0,
        text(sent, "qualityLimitationReason").c_str(), number(sent, "keyFramesEncoded"), number(sent, "pliCount"),
        text(sent, "route").c_str());
    // The summary is appended to the version and capture settings from the constructor, so
    // description() is complete only after measuring, and a second call would add another summary.
    _description += line;
    return samples;
}

} // namespace nevlor::bench
