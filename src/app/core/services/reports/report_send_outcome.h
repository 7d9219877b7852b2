#pragma once

#include "errors/app_exception.h"

#include <QString>

// What a report send did: sent a message with n reports, or had nothing to
// send and says why. A send that fails raises instead.
struct ReportSendOutcome {
    enum class Kind { Sent, NothingToSend };
    Kind kind = Kind::NothingToSend;
    int reportsSent = 0;     // PDF attachments of the message
    int workersFailed = 0;   // workers left out because their report failed
    QString reason;          // for NothingToSend: a short stable code
    UserText detail;         // for NothingToSend: why, as the screen words it

    static ReportSendOutcome sent(int reports, int failed = 0)
    {
        return {Kind::Sent, reports, failed, {}, {}};
    }
    static ReportSendOutcome nothing(QString reason, UserText detail)
    {
        return {Kind::NothingToSend, 0, 0, std::move(reason), std::move(detail)};
    }
};
