/*
 * Fetches the base or company subject library through ApiClient and reads the reply's "data"
 * object into a SubjectLibraryPage. Both calls end in pageOf, which throws ApiException with the
 * call's own sentence when "data" is missing or not an object.
 */
#include "api/subject_api.h"

#include "api/api_client.h"
#include "api/api_exception.h"
#include "util/errors.h"
#include "util/json.h"
#include "util/text.h"

namespace tavrino {
namespace {

std::optional<int64_t> optWhole(const Json& data, const char* key) {
    auto it = data.find(key);
    if (it == data.end() || it->is_null()) return std::nullopt;
    if (!it->is_number()) throw RecordFormatError(std::string("字段 ") + key + " 不是数字");
    // A float is cut toward zero: 12.9 gives 12 and -1.5 gives -1.
    if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
    if (it->is_number_unsigned()) return static_cast<int64_t>(it->get<uint64_t>());
    return it->get<int64_t>();
}

SubjectLibraryPage pageOf(const Json& envelope, const char* notObjectMessage) {
    auto it = envelope.find("data");
    if (it == envelope.end() || !it->is_object()) throw ApiException(notObjectMessage);
    return SubjectLibraryPage::fromJson(*it);
}

}  // namespace

SubjectLibraryPage SubjectLibraryPage::fromJson(const Json& data) {
    SubjectLibraryPage page;
    // A missing or null list leaves items empty rather than failing.
    if (auto it = data.find("list"); it != data.end() && !it->is_null()) {
        if (!it->is_array()) throw RecordFormatError("字段 list 不是列表");
        for (const auto& e : *it) {
            if (e.is_object()) page.items.push_back(SubjectItem::fromJson(e));
        }
    }
    page.total = optWhole(data, "total");
    page.standard = optWhole(data, "standard");
    // Any non-null value is kept in text form, so a numeric tax id still reads as its digits.
    if (auto it = data.find("tax_id"); it != data.end() && !it->is_null()) page.taxId = jsonValueText(*it);
    return page;
}

QCoro::Task<SubjectLibraryPage> SubjectApi::listBase(int standard) {
    TextPairs query;
    query.emplace_back("standard", std::to_string(standard));
    std::string path = "/api/v1/subjects/base";
    const Json envelope = co_await api_.get(std::move(path), true, std::move(query));
    co_return pageOf(envelope, "拉取基础科目失败");
}

QCoro::Task<SubjectLibraryPage> SubjectApi::listCompany(std::string taxId) {
    // Trimmed before the check and the request, so a padded id is sent without its white space.
    const std::string t = trim(taxId);
    if (t.empty()) throw ApiException("请填写税号");
    TextPairs query;
    query.emplace_back("tax_id", t);
    std::string path = "/api/v1/subjects/company";
    const Json envelope = co_await api_.get(std::move(path), true, std::move(query));
    co_return pageOf(envelope, "拉取公司科目失败");
}

}  // namespace tavrino
