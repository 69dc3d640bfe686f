/*
 * Reads and writes the stored settings as key=value lines, both driven by one table that pairs
 * each key with a writer and a reader for its member. Loading parses into a copy and hands it over
 * only when each line was good; saving goes through a temporary file and a rename. A new setting
 * needs just one more row in the table, as both directions walk it.
 */
#include "state_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "numbers.h"
#include "text_escape.h"

namespace qrvsim {

namespace {

struct Field {
    const char* key;
    std::function<std::string(const StoredSettings&)> write;
    // Returns false for text it cannot take, and then leaves the member as it was.
    std::function<bool(StoredSettings&, std::string_view)> read;
};

// The member pointer is captured by value, so one pair of lambdas serves whichever member the row
// names.
Field realField(const char* key, double StoredSettings::*member) {
    return {key, [member](const StoredSettings& s) { return formatShortest(s.*member); },
            [member](StoredSettings& s, std::string_view v) {
                ParsedNumber n = parseReal(v);
                if (n.status != NumberStatus::Ok) return false;
                s.*member = n.value;
                return true;
            }};
}

Field intField(const char* key, int StoredSettings::*member) {
    return {key, [member](const StoredSettings& s) { return std::to_string(s.*member); },
            [member](StoredSettings& s, std::string_view v) {
                ParsedNumber n = parseReal(v);
                // A fraction fails the comparison: 5025.5 casts to 5025, which differs.
                if (n.status != NumberStatus::Ok || n.value != static_cast<int>(n.value)) return false;
                s.*member = static_cast<int>(n.value);
                return true;
            }};
}

Field textField(const char* key, std::string StoredSettings::*member) {
    // Escaping keeps a line break inside a text from splitting its entry over two lines.
    return {key, [member](const StoredSettings& s) { return escapeBytes(s.*member); },
            [member](StoredSettings& s, std::string_view v) {
                auto text = unescapeBytes(v);
                if (!text) return false;
                s.*member = *text;
                return true;
            }};
}

// Built once, on the first call; the row order is also the order of lines in a saved file.
const std::vector<Field>& fields() {
    static const std::vector<Field> kTable = {
        realField("power_on_volts", &StoredSettings::powerOnVolts),
        realField("power_on_amps", &StoredSettings::powerOnAmps),
        realField("power_on_ovp", &StoredSettings::powerOnOvp),
        textField("last_cal_date", &StoredSettings::lastCalDate),
        textField("next_cal_date", &StoredSettings::nextCalDate),
        textField("ip", &StoredSettings::ip),
        textField("mask", &StoredSettings::mask),
        textField("gateway", &StoredSettings::gateway),
        textField("dns", &StoredSettings::dns),
        textField("host", &StoredSettings::host),
        textField("description", &StoredSettings::description),
        intField("port", &StoredSettings::port),
        intField("auto_ip", &StoredSettings::autoIp),
        intField("dhcp_mode", &StoredSettings::dhcpMode),
        {"lan_led_blink", [](const StoredSettings& s) { return std::string(s.lanLedBlink ? "1" : "0"); },
         [](StoredSettings& s, std::string_view v) {
             if (v != "0" && v != "1") return false;
             s.lanLedBlink = v == "1";
             return true;
         }},
        realField("slave_baud", &StoredSettings::slaveBaud),
        intField("terminator", &StoredSettings::terminator),
    };
    return kTable;
}

}  // namespace

bool loadStoredSettings(const std::string& path, StoredSettings& settings, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return true;
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Starting from the caller's values keeps the present value of keys the file lacks, and a
    // failure halfway leaves settings untouched.
    StoredSettings loaded = settings;
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (line.empty()) continue;
        // Only the first '=' splits, so a value may hold more of them: a=b=c gives key a and value
        // b=c.
        size_t eq = line.find('=');
        std::string_view key(line.data(), eq == std::string::npos ? line.size() : eq);
        bool ok = false;
        if (eq != std::string::npos) {
            std::string_view value(line.data() + eq + 1, line.size() - eq - 1);
            for (const Field& f : fields()) {
                if (key == f.key) {
                    ok = f.read(loaded, value);
                    break;
                }
            }
        }
        // A line without '=', an unknown key and a refused value all end here.
        if (!ok) {
            *error = path + ":" + std::to_string(lineNo) + ": bad entry '" + escapeBytes(line) + "'";
            return false;
        }
    }
    settings = loaded;
    return true;
}

bool saveStoredSettings(const std::string& path, const StoredSettings& settings, std::string* error) {
    std::string temp = path + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        for (const Field& f : fields()) out << f.key << '=' << f.write(settings) << '\n';
        // Buffered bytes must reach the file before the check, or a full disk would go unnoticed.
        out.flush();
        if (!out) {
            *error = "cannot write " + temp;
            std::remove(temp.c_str());
            return false;
        }
    }
    // The inner block has closed the stream by now, so the complete file is what gets renamed.
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace qrvsim
