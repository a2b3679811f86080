#include "workspaces/ui/SessionTexts.h"

#include "core/ErrorText.h"
#include "core/TextCase.h"

#include <QLocale>
#include <QRegularExpression>

namespace SessionTexts {

QString gatewayRowTitle(const std::string& id, const std::optional<std::string>& title) {
    if (title && !title->empty()) {
        return QString::fromStdString(*title);
    }
    return QStringLiteral("Session: ") + QString::fromStdString(id).left(8);
}

QString agentLine(const std::string& agentId) {
    return QStringLiteral("Agent: ") + QString::fromStdString(agentId);
}

QString capitalizedStatus(const std::string& status) {
    return capitalizedWords(QString::fromStdString(status));
}

bool isRunningStatus(const std::string& status) {
    return status == "running";
}

QString creationLabel(const QDateTime& createdAt) {
    const QLocale locale;
    // Qt has no abbreviated date style: the long one without the weekday and
    // with the month's short name comes closest.
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*"));
    QString dateFormat = locale.dateFormat(QLocale::LongFormat);
    dateFormat.remove(weekday);
    dateFormat.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    // The short time style without seconds (some locales' short style keeps them).
    static const QRegularExpression seconds(QStringLiteral("[:.]ss"));
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    timeFormat.remove(seconds);
    const QDateTime local = createdAt.toLocalTime();
    return locale.toString(local.date(), dateFormat.trimmed()) + QStringLiteral(", ") +
           locale.toString(local.time(), timeFormat);
}

QString deletedByTheGatewayOnly(const std::string& localError) {
    return QStringLiteral(
               "The gateway deleted the session, but its copy on this computer could not be deleted: ") +
           QString::fromStdString(withoutNothingDeleted(localError));
}

} // namespace SessionTexts
