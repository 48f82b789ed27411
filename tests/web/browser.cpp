#include "browser.h"

namespace nevlor::web {

Browser::Browser(Options options)
{
    std::vector<std::string> command = options.wrapper;
    command.insert(command.end(), {"node", NEVLOR_WEB_DRIVER});
    _driver = std::make_unique<testing::Process>(command, options.env, true);
    const Json launched = Do({{"op", "launch"},
                              {"browser", options.browser},
                              {"url", options.url},
                              {"locale", options.locale},
                              {"clock", options.clock},
                              {"width", options.width},
                              {"height", options.height},
                              {"headless", options.headless},
                              {"args", options.args},
                              {"permissions", options.permissions}},
                             90s);
    _ok = launched.is_object() && launched.value("status", 0) == 200;
    if (_ok)
        _version = launched.value("version", "");
}

Browser::~Browser()
{
    if (_driver && _driver->Running()) {
        Do({{"op", "close"}}, 20s); // then the driver ends with its input
    }
}

Json Browser::Do(Json command, std::chrono::milliseconds deadline)
{
    const int id = _next++;
    command["id"] = id;
    _driver->WriteLine(command.dump());
    const std::string prefix = "reply " + std::to_string(id) + " ";
    const auto line = _driver->WaitForLine(prefix, deadline);
    if (!line) {
        _error = "no answer to " + command.dump();
        return nullptr;
    }
    const Json answer = Json::parse(line->substr(prefix.size()), nullptr, false);
    if (!answer.is_object() || answer.contains("error")) {
        _error = answer.is_object() ? answer["error"].dump() : *line;
        return nullptr;
    }
    return answer["result"];
}

std::string Browser::Text(const std::string& selector)
{
    const Json text = Do({{"op", "text"}, {"selector", selector}});
    return text.is_string() ? text.get<std::string>() : std::string();
}

bool Browser::WaitText(const std::string& selector, const std::string& contains, std::chrono::milliseconds deadline)
{
    const Json text =
        Do({{"op", "waitText"}, {"selector", selector}, {"contains", contains}, {"timeout", deadline.count()}},
           deadline + 10s);
    return text.is_string();
}

bool Browser::WaitFor(const std::string& expression, std::chrono::milliseconds deadline)
{
    const Json value =
        Do({{"op", "waitFor"}, {"expression", expression}, {"timeout", deadline.count()}}, deadline + 10s);
    return !value.is_null();
}

void Browser::Mouse(const std::string& action, double x, double y, const std::string& button)
{
    Do({{"op", "mouse"}, {"action", action}, {"x", x}, {"y", y}, {"button", button}});
}

} // namespace nevlor::web
