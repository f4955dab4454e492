#pragma once
// Facade of the declaration service. The root builds it once and offers it; its operations come
// with the declaration pages.
namespace tavrino {

class ApiClient;

class DeclareApi {
public:
    explicit DeclareApi(ApiClient& api) : api_(api) {}
    ApiClient& client() { return api_; }

private:
    ApiClient& api_;
};

}  // namespace tavrino
