#include "server/config_file.h"

#include <boost/any.hpp>
#include <boost/program_options/errors.hpp>
#include <boost/program_options/parsers.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <set>

namespace nevlor::signal {

namespace po = boost::program_options;

namespace {

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Options that only make sense on the command line.
bool commandLineOnly(const std::string& name) { return name == "help" || name == "config" || name == "unbind"; }

} // namespace

std::string OptionOrigins::prefix(const std::string& option) const
{
    const auto found = _where.find(option);
    return found == _where.end() ? std::string() : found->second + ": ";
}

void storeConfigFile(const std::string& path, const po::options_description& described, po::variables_map& values,
                     OptionOrigins& origins)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error(path + ": cannot read the configuration file: " + std::strerror(errno));

    // What the command line set stays as it is.
    std::set<std::string> fromCommandLine;
    for (const auto& [name, value] : values)
        if (!value.defaulted())
            fromCommandLine.insert(name);

    // Each line's value is parsed on its own first, into a scratch value per option, so that a refusal
    // (a bad value, a second value for a single-valued option) names its line; then all of them are stored
    // in one go, as the command line's are.
    po::parsed_options parsed(&described);
    std::map<std::string, boost::any> scratch;
    std::map<std::string, int> firstLine;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        const std::string line = trimmed(text);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string where = path + ":" + std::to_string(number);
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            throw std::runtime_error(where + ": expected \"name = value\", got \"" + line + "\"");
        const std::string name = trimmed(line.substr(0, equals));
        const std::string value = trimmed(line.substr(equals + 1));
        const po::option_description* option = described.find_nothrow(name, false);
        if (!option)
            throw std::runtime_error(where + ": unknown option \"" + name + "\"");
        if (commandLineOnly(name))
            throw std::runtime_error(where + ": \"" + name + "\" is for the command line only");
        if (value.empty())
            throw std::runtime_error(where + ": \"" + name + "\" has no value (leave the line out for the default)");
        try {
            option->semantic()->parse(scratch[name], {value}, true);
        } catch (po::multiple_occurrences& e) {
            throw std::runtime_error(where + ": \"" + name + "\" is already set on line " +
                                     std::to_string(firstLine[name]));
        } catch (po::error_with_option_name& e) {
            e.set_option_name(name);
            throw std::runtime_error(where + ": " + e.what());
        } catch (const po::error& e) {
            throw std::runtime_error(where + ": " + name + ": " + e.what());
        }
        firstLine.emplace(name, number);
        if (fromCommandLine.count(name))
            continue;
        origins.set(name, where);
        parsed.options.emplace_back(name, std::vector<std::string>{value});
    }
    if (in.bad())
        throw std::runtime_error(path + ": cannot read the configuration file: " + std::strerror(errno));
    po::store(parsed, values);
}

} // namespace nevlor::signal
