#pragma once
// Facade of the smart-posting task endpoints: upload a document, fetch a task, retry a task.
#include <QByteArray>
#include <QCoroTask>
#include <string>

#include "api/posting_task_brief.h"
#include "models/posting_task.h"

namespace tavrino {

class ApiClient;

class PostingApi {
public:
    explicit PostingApi(ApiClient& api) : api_(api) {}

    // Sends "tax_id" unchanged, "user_ask" only when not empty, "period" trimmed only when not
    // blank, then the file part.
    QCoro::Task<PostingTaskBrief> generate(QByteArray bytes, std::string fileName, std::string period,
                                           std::string taxId, std::string userAsk);
    // The id is trimmed and placed in the path as one encoded segment; a blank id fails with
    // "请输入分录任务 ID" without a request.
    QCoro::Task<PostingTaskDetail> get(std::string postingId);
    QCoro::Task<PostingTaskBrief> retry(std::string postingId);

private:
    ApiClient& api_;
};

}  // namespace tavrino
