#include "gateway/GatewayHealth.h"

#include <QByteArray>

namespace {
GatewayHealthServices readServices(const Json& j, const std::string& path) {
    const sjson::Reader r(j, path);
    GatewayHealthServices s;
    s.gateway = r.optString("gateway");
    s.ollama = r.optString("ollama");
    s.litellm = r.optString("litellm");
    s.workspace_writable = r.optString("workspace_writable");
    s.lancedb = r.optString("lancedb");
    return s;
}
} // namespace

void from_json(const Json& j, GatewayHealthServices& out) { out = readServices(j, "$"); }

void to_json(Json& j, const GatewayHealthServices& v) {
    j = Json::object();
    sjson::putOptional(j, "gateway", v.gateway);
    sjson::putOptional(j, "ollama", v.ollama);
    sjson::putOptional(j, "litellm", v.litellm);
    sjson::putOptional(j, "workspace_writable", v.workspace_writable);
    sjson::putOptional(j, "lancedb", v.lancedb);
}

void from_json(const Json& j, GatewayHealthResponse& out) {
    const sjson::Reader r(j);
    GatewayHealthResponse h;
    h.status = r.string("status");
    h.version = r.optString("version");
    h.services = r.optField<GatewayHealthServices>("services", readServices);
    out = std::move(h);
}

void to_json(Json& j, const GatewayHealthResponse& v) {
    j = Json::object();
    j["status"] = v.status;
    sjson::putOptional(j, "version", v.version);
    if (v.services) {
        Json s;
        to_json(s, *v.services);
        j["services"] = std::move(s);
    }
}

void from_json(const Json& j, LatestResourceEventSequence& out) {
    const sjson::Reader r(j);
    out.sequence = r.integer("sequence");
}

void to_json(Json& j, const LatestResourceEventSequence& v) { j = Json{{"sequence", v.sequence}}; }

std::optional<std::string> fastApiErrorDetail(const QByteArray& body) {
    const Json j = Json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (!j.is_object()) {
        return std::nullopt;
    }
    const auto it = j.find("detail");
    if (it == j.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get_ref<const std::string&>();
}
