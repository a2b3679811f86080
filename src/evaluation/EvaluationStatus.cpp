#include "evaluation/EvaluationStatus.h"

#include "core/TextCase.h"
#include "gateway/EvaluationDocuments.h"

#include <QTextBoundaryFinder>

QString idPrefix(const std::string& id, int count) {
    const QString text = QString::fromStdString(id);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int taken = 0;
    while (taken < count && finder.toNextBoundary() != -1) {
        ++taken;
    }
    return taken < count ? text : text.left(finder.position());
}

QString runRowTitle(const EvaluationRunDTO& run) {
    return QStringLiteral("Run ") + idPrefix(run.id);
}

QString runModelCount(const EvaluationRunDTO& run) {
    return QString::number(run.modelIds.size()) + QStringLiteral(" Models");
}

QString runStartedText(const EvaluationRunDTO& run) {
    return QStringLiteral("Started: ") + QString::fromStdString(run.createdAt);
}

QString statusBadgeText(const std::string& status) {
    return capitalizedWords(QString::fromStdString(status));
}
