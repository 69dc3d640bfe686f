#include "config.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>

#include <toml++/toml.h>

namespace korvelmqtt {

namespace {

// Reads one table's keys with their types checked, and refuses keys nobody
// asked for: a misspelt "read-onyl = true" must not leave a supply writable.
class TableReader {
public:
    TableReader(const toml::table& table, std::string where) : table_(table), where_(std::move(where)) {}

    std::optional<std::string> text(const char* key) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_string()) fail(key, "must be a string");
        std::string value = *node->value<std::string>();
        for (unsigned char c : value) {
            if (c < 0x20 || c == 0x7f) fail(key, "must not contain control characters");
        }
        return value;
    }

    std::optional<double> number(const char* key, double min, double max) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_number()) fail(key, "must be a number");
        const double value = *node->value<double>();
        if (!std::isfinite(value) || value < min || value > max) {
            fail(key, "must be a number from " + shortNumber(min) + " to " + shortNumber(max));
        }
        return value;
    }

    std::optional<int> integer(const char* key, int min, int max) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_integer()) fail(key, "must be a whole number");
        const int64_t value = *node->value<int64_t>();
        if (value < min || value > max) {
            fail(key, "must be from " + std::to_string(min) + " to " + std::to_string(max));
        }
        return static_cast<int>(value);
    }

    std::optional<bool> boolean(const char* key) {
        const toml::node* node = take(key);
        if (!node) return std::nullopt;
        if (!node->is_boolean()) fail(key, "must be true or false");
        return *node->value<bool>();
    }

    const toml::table* table(const char* key) {
        const toml::node* node = take(key);
        if (!node) return nullptr;
        if (!node->is_table()) fail(key, "must be a table");
        return node->as_table();
    }

    const toml::array* array(const char* key) {
        const toml::node* node = take(key);
        if (!node) return nullptr;
        if (!node->is_array_of_tables()) fail(key, "must be an array of tables ([[" + std::string(key) + "]])");
        return node->as_array();
    }

    // Throws for the first key that no reader took.
    void finish() const {
        for (const auto& [key, node] : table_) {
            if (!taken_.count(std::string(key.str()))) {
                throw ConfigError(where_ + ": unknown key '" + std::string(key.str()) + "'");
            }
        }
    }

    [[noreturn]] void fail(const char* key, const std::string& what) const {
        throw ConfigError(where_ + ": '" + key + "' " + what);
    }

    const std::string& where() const { return where_; }

private:
    static std::string shortNumber(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

    const toml::node* take(const char* key) {
        taken_.insert(key);
        return table_.get(key);
    }

    const toml::table& table_;
    std::string where_;
    std::set<std::string> taken_;
};

void readTls(const toml::table& table, const std::string& where, BrokerConfig& broker) {
    TableReader r(table, where);
    TlsConfig tls;
    tls.caFile = r.text("ca-file").value_or("");
    tls.certFile = r.text("cert-file").value_or("");
    tls.keyFile = r.text("key-file").value_or("");
    r.finish();
    if (tls.caFile.empty()) r.fail("ca-file", "is required: a broker's certificate is checked, never trusted blindly");
    if (tls.certFile.empty() != tls.keyFile.empty()) r.fail("cert-file", "and 'key-file' go together");
    broker.tls = tls;
}

void readBroker(const toml::table& table, const std::string& where, BrokerConfig& broker) {
    TableReader r(table, where);
    if (auto v = r.text("host")) broker.host = *v;
    if (auto v = r.integer("port", 1, 65535)) broker.port = *v;
    if (auto v = r.text("client-id")) broker.clientId = *v;
    if (auto v = r.integer("keepalive", 5, 3600)) broker.keepaliveSeconds = *v;
    if (auto v = r.text("username")) broker.username = *v;
    if (auto v = r.text("password-file")) broker.passwordFile = *v;
    if (const toml::table* tls = r.table("tls")) readTls(*tls, where + ".tls", broker);
    r.finish();
    if (broker.host.empty()) r.fail("host", "must not be empty");
    if (broker.clientId.empty() || broker.clientId.size() > 64) r.fail("client-id", "must have 1 to 64 characters");
    if (!broker.passwordFile.empty() && broker.username.empty()) r.fail("password-file", "needs a 'username'");
}

void readLimits(const toml::table& table, const std::string& where, SupplyLimits& limits) {
    TableReader r(table, where);
    limits.volt = r.number("voltage", 0.0, 1e6);
    limits.curr = r.number("current", 0.0, 1e6);
    limits.ovp = r.number("ovp", 0.0, 1e6);
    r.finish();
}

SupplyConfig readSupply(const toml::table& table, const std::string& where) {
    TableReader r(table, where);
    SupplyConfig s;
    s.id = r.text("id").value_or("");
    s.name = r.text("name").value_or("");
    s.resource = r.text("resource").value_or("");
    if (auto v = r.number("interval", 0.05, 3600.0)) s.intervalSeconds = *v;
    s.timeoutSeconds = r.number("timeout", 0.1, 60.0);
    if (auto v = r.number("retry-max", 0.5, 3600.0)) s.retryMaxSeconds = *v;
    if (auto v = r.boolean("read-only")) s.readOnly = *v;
    if (const toml::table* limits = r.table("limits")) readLimits(*limits, where + ".limits", s.limits);
    r.finish();
    if (!isTopicId(s.id)) r.fail("id", "must be 1 to 64 lower-case letters, digits or '-', not starting with '-'");
    if (s.resource.empty()) r.fail("resource", "is required");
    if (s.name.empty()) s.name = s.id;
    return s;
}

}  // namespace

bool isTopicId(const std::string& id) {
    if (id.empty() || id.size() > 64 || id[0] == '-') return false;
    for (char c : id) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    }
    return true;
}

BridgeConfig loadConfig(const std::string& path) {
    toml::table root;
    try {
        root = toml::parse_file(path);
    } catch (const toml::parse_error& e) {
        const auto& at = e.source().begin;
        throw ConfigError(path + ":" + std::to_string(at.line) + ":" + std::to_string(at.column) + ": " +
                          std::string(e.description()));
    }
    BridgeConfig config;
    TableReader r(root, path);
    if (const toml::table* broker = r.table("broker")) readBroker(*broker, path + ": [broker]", config.broker);
    if (const toml::table* bridge = r.table("bridge")) {
        TableReader b(*bridge, path + ": [bridge]");
        if (auto v = b.text("id")) config.deviceId = *v;
        if (auto v = b.text("name")) config.deviceName = *v;
        if (auto v = b.text("topic-root")) config.topicRoot = *v;
        b.finish();
        if (!isTopicId(config.deviceId)) b.fail("id", "must be 1 to 64 lower-case letters, digits or '-'");
        if (!isTopicId(config.topicRoot)) b.fail("topic-root", "must be 1 to 64 lower-case letters, digits or '-'");
    }
    if (const toml::array* supplies = r.array("supply")) {
        std::set<std::string> ids;
        for (size_t i = 0; i < supplies->size(); ++i) {
            const std::string where = path + ": [[supply]] #" + std::to_string(i + 1);
            SupplyConfig s = readSupply(*supplies->get(i)->as_table(), where);
            if (!ids.insert(s.id).second) throw ConfigError(where + ": id '" + s.id + "' is used twice");
            config.supplies.push_back(std::move(s));
        }
    }
    r.finish();
    if (config.supplies.empty()) throw ConfigError(path + ": no [[supply]] is configured");
    return config;
}

std::string readPasswordFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw ConfigError("cannot read the password file " + path);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) throw ConfigError("the password file " + path + " is empty");
    return line;
}

}  // namespace korvelmqtt
