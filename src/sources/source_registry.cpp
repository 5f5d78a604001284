#include "sources/source_registry.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string_view>

#include "base/log.h"
#include "capture/capture_file.h"
#include "capture/capture_reader.h"
#include "sources/capture_replay_source.h"
#include "sources/serial_source.h"
#include "sources/site_source.h"

namespace orlix {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

bool endsWithPcap(const std::string& path) {
    constexpr std::string_view ext = ".pcap";
    if (path.size() < ext.size()) return false;
    return std::equal(ext.begin(), ext.end(), path.end() - static_cast<std::ptrdiff_t>(ext.size()),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
}

const char* kindName(SourceKind kind) {
    switch (kind) {
        case SourceKind::Serial: return "serial device";
        case SourceKind::Capture: return "bus capture";
        case SourceKind::RemoteSite: return "remote site";
    }
    return "source";
}

}  // namespace

SourceKind sourceKindOf(const std::string& path) {
    if (startsWith(path, "mqtt://") || startsWith(path, "mqtts://")) return SourceKind::RemoteSite;
    if (startsWith(path, "/dev/")) return SourceKind::Serial;
    if (endsWithPcap(path) || isCaptureFile(path)) return SourceKind::Capture;
    return SourceKind::Serial;
}

std::string unusablePort(const std::string& path) {
    switch (sourceKindOf(path)) {
        case SourceKind::Serial: return {};
        case SourceKind::RemoteSite: {
            const MqttUrlParse parsed = parseMqttUrl(path);
            if (!parsed.url) return parsed.error;
            if (parsed.url->parentLevels().empty())
                return "a remote site is mqtt://host[:port]/PREFIX/SITE; " + portAsGiven(path) + " names no site";
            return {};
        }
        case SourceKind::Capture: {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) return {};
            CaptureReader reader(false);
            return reader.open(path) == CaptureReader::Open::Ok ? std::string() : reader.error();
        }
    }
    return {};
}

std::string portAsGiven(const std::string& path) {
    // mqtt://user:password@host/... : the authority ends at the first '/'
    // after the scheme; its credentials end at its last '@'. Any text with
    // an address in it is shown so, also one that is no port at all
    // ("Com1:mqtt://..." in a mistyped option).
    const std::size_t scheme = path.find("://");
    if (scheme == std::string::npos) return path;
    const std::size_t start = scheme + 3;
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::size_t at = path.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < start) return path;
    return path.substr(0, start) + path.substr(at + 1);
}

const char* logCategoryOf(SourceKind kind) {
    switch (kind) {
        case SourceKind::Serial: return log::kSerial;
        case SourceKind::Capture: return log::kCapture;
        case SourceKind::RemoteSite: return log::kMqtt;
    }
    return log::kSerial;
}

void SourceRegistry::set(SourceKind kind, Maker maker) { makers_[static_cast<int>(kind)] = std::move(maker); }

std::unique_ptr<ByteSource> SourceRegistry::make(const std::string& path, std::string& error) const {
    const SourceKind kind = sourceKindOf(path);
    const Maker& maker = makers_[static_cast<int>(kind)];
    std::unique_ptr<ByteSource> made = maker ? maker(path) : nullptr;
    if (!made) error = std::string("this program cannot open a ") + kindName(kind);
    return made;
}

SourceRegistry standardSources(const SourceSettings& settings) {
    SourceRegistry r;
    r.set(SourceKind::Serial, [](const std::string& path) { return std::make_unique<SerialSource>(path); });
    r.set(SourceKind::Capture, [clock = settings.clock, scale = settings.timeScale](const std::string& path) {
        return std::make_unique<CaptureReplaySource>(path, clock, scale);
    });
    r.set(SourceKind::RemoteSite, [broker = settings.siteBroker](const std::string& path) {
        BrokerOptions site = broker;
        site.url = path;
        return std::make_unique<SiteSource>(std::move(site));
    });
    return r;
}

}  // namespace orlix
