#pragma once
// Facade of the two subject-library endpoints: the base library of an accounting standard and
// the company library of one company.
#include <QCoroTask>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "models/subject.h"

namespace tavrino {

class ApiClient;

// One answer of either endpoint, read from the envelope's "data" object.
struct SubjectLibraryPage {
    std::vector<SubjectItem> items;
    std::optional<int64_t> total;
    std::optional<int64_t> standard;
    std::string taxId;

    // Only the objects of "list" are kept. A "list" that is not a list, or a "total" or
    // "standard" that is not a number, throws RecordFormatError.
    static SubjectLibraryPage fromJson(const nlohmann::ordered_json& data);
};

class SubjectApi {
public:
    explicit SubjectApi(ApiClient& api) : api_(api) {}

    QCoro::Task<SubjectLibraryPage> listBase(int standard);
    // A blank tax id fails with "请填写税号" without a request.
    QCoro::Task<SubjectLibraryPage> listCompany(std::string taxId);

private:
    ApiClient& api_;
};

}  // namespace tavrino
