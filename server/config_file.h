// nevlor-signal's configuration file: the command line's long options, one "name = value" per line.
//
//   # a comment line
//   listen = 0.0.0.0:443
//   tls-cert = /etc/ssl/certs/signal.example.pem
//
// Names are the long options without "--"; the value is the rest of the line, spaces inside kept. Blank
// lines and lines whose first character is '#' are skipped. An option that takes several values (one
// that may be repeated on the command line) may be repeated here; any other option may appear once.
// Options given on the command line win: the file's lines for them are not used.
#pragma once

#include <boost/program_options/options_description.hpp>
#include <boost/program_options/variables_map.hpp>

#include <map>
#include <stdexcept>
#include <string>

namespace nevlor::signal {

// Where the value of each option came from, so that a value refused after parsing names its line.
class OptionOrigins {
public:
    void set(const std::string& option, std::string where) { _where[option] = std::move(where); }
    // "FILE:LINE: " for an option read from a file, empty for one from the command line.
    std::string prefix(const std::string& option) const;

private:
    std::map<std::string, std::string> _where;
};

// Reads `path` and stores its options into `values` (use it after storing the command line, before
// notify). Throws std::runtime_error "PATH:LINE: reason" for a line that is not "name = value", an unknown
// option, a value the option refuses, or an option set twice; "PATH: reason" when the file cannot be read.
void storeConfigFile(const std::string& path, const boost::program_options::options_description& described,
                     boost::program_options::variables_map& values, OptionOrigins& origins);

// A value that parsed but that the server cannot use (out of range, a file it cannot read): main reports
// it with the origin of `option`, so that a bad line in the configuration file is named.
class BadValue : public std::invalid_argument {
public:
    BadValue(std::string option, const std::string& reason)
        : std::invalid_argument(reason)
        , _option(std::move(option))
    {}
    const std::string& option() const { return _option; }

private:
    std::string _option;
};

} // namespace nevlor::signal
