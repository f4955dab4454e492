/*
 * Reads a mobile relay request from JSON without throwing: a non-object gives a default request,
 * and each text field is taken through jsonText.
 */
#include "models/mobile_relay.h"

namespace tavrino {

MobileRelayRequest MobileRelayRequest::fromJson(const Json& obj) {
    MobileRelayRequest r;
    if (!obj.is_object()) return r;
    r.request_id = jsonText(obj, "request_id");
    r.tax_id = jsonText(obj, "tax_id");
    r.period = jsonText(obj, "period");
    r.kind = jsonText(obj, "kind");
    r.status = jsonText(obj, "status");
    // args is replaced only by an object, so it otherwise keeps its empty-object default.
    if (auto it = obj.find("args"); it != obj.end() && it->is_object()) r.args = *it;
    // A present, non-null result that is not an object becomes an empty object, so a set result is
    // always an object.
    if (auto it = obj.find("result"); it != obj.end() && !it->is_null())
        r.result = it->is_object() ? *it : Json::object();
    r.error_msg = jsonText(obj, "error_msg");
    r.expire_at = jsonText(obj, "expire_at");
    r.created_at = jsonText(obj, "created_at");
    return r;
}

}  // namespace tavrino
