/*
 * Keeps the schedules of one dataset and the fields of the create form, and drives two coroutines
 * against the controller: one fetches the whole list, the other sends a new schedule and then
 * fetches again. Setters and coroutines alter plain state and emit changed(), which a view answers
 * by reading the state afresh. Both coroutines hold a QPointer to the model and check it after the
 * controller's answer, before touching a member, because the model can be destroyed meanwhile.
 * Failures go through fail(), which fills the alert state but leaves the signal to its caller.
 */
#include "evaluation/EvaluationSchedulesModel.h"

#include "core/AppError.h"
#include "core/DisplayFormat.h"
#include "gateway/GatewayClient.h"
#include "runtime/RuntimeController.h"

#include <QPointer>

#include <charconv>

namespace {
constexpr std::int64_t kDefaultInterval = 60;

// Line breaks are control characters in Unicode, not Separator_Space, so they count as text; a
// no-break space does count as blank.
bool isBlank(QChar c) {
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

std::string trimBlanks(const std::string& piece) {
    // Decoded first, since a space separator beyond ASCII takes several bytes in UTF-8.
    const QString text = QString::fromStdString(piece);
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    return text.mid(begin, end - begin).toStdString();
}
} // namespace

EvaluationSchedulesModel::EvaluationSchedulesModel(RuntimeController& controller, std::string datasetId,
                                                   QObject* parent)
    : QObject(parent), m_controller(controller), m_datasetId(std::move(datasetId)) {}

std::vector<ScheduledEvalDTO> EvaluationSchedulesModel::datasetSchedules() const {
    std::vector<ScheduledEvalDTO> own;
    for (const ScheduledEvalDTO& schedule : m_schedules) {
        if (schedule.datasetId == m_datasetId) {
            own.push_back(schedule);
        }
    }
    return own;
}

void EvaluationSchedulesModel::setShowCreateSchedule(bool shown) {
    if (m_showCreateSchedule != shown) {
        m_showCreateSchedule = shown;
        emit changed();
    }
}

std::set<std::string> EvaluationSchedulesModel::parseModelIds(const std::string& text) {
    std::set<std::string> ids;
    std::size_t start = 0;
    // For "a, b,,a" the pieces are "a", " b", "" and "a": the empty one fails comma > start, the
    // repeat is absorbed by the set, and the result is {a, b}. With no comma left, the end of the
    // text stands in for one, which puts start past size() and ends the loop.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start) {
            ids.insert(trimBlanks(text.substr(start, comma - start)));
        }
        start = comma + 1;
    }
    return ids;
}

std::optional<std::int64_t> EvaluationSchedulesModel::parseInterval(const std::string& text) {
    std::size_t digits = 0;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        digits = 1;
    }
    // Catches empty text as well as a lone sign, so text[0] below exists.
    if (digits == text.size()) {
        return std::nullopt;
    }
    // This check keeps out "+-5", which would otherwise parse as -5 once the plus is skipped.
    for (std::size_t i = digits; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
    }
    // from_chars takes a minus but no plus.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* last = text.data() + text.size();
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Only digits and an optional minus are left here, so what fails is a value outside int64,
    // such as 9223372036854775808.
    if (error != std::errc() || end != last) {
        return std::nullopt;
    }
    return value;
}

void EvaluationSchedulesModel::setModelIdsText(const std::string& text) {
    std::set<std::string> ids = parseModelIds(text);
    // The sets are compared, not the texts: going from "a" to "a," changes nothing and emits
    // nothing.
    if (ids != m_selectedModelIds) {
        m_selectedModelIds = std::move(ids);
        emit changed();
    }
}

std::string EvaluationSchedulesModel::modelIdsText() const {
    std::string text;
    bool first = true;
    for (const std::string& id : m_selectedModelIds) {
        if (!first) {
            text += ", ";
        }
        first = false;
        text += id;
    }
    return text;
}

void EvaluationSchedulesModel::setIntervalString(const std::string& text) {
    if (m_intervalString != text) {
        m_intervalString = text;
        emit changed();
    }
}

bool EvaluationSchedulesModel::canCreate() const {
    return !m_selectedModelIds.empty() && parseInterval(m_intervalString).has_value() && !m_isCreating;
}

CreateScheduledEvalRequest EvaluationSchedulesModel::createRequest() const {
    CreateScheduledEvalRequest request;
    request.datasetId = m_datasetId;
    // The set's own order: code-point order of the ids.
    request.modelIds.assign(m_selectedModelIds.begin(), m_selectedModelIds.end());
    request.scoringMode = "ai_judge";
    // createSchedule() has already passed canCreate(), so the fallback applies only to a direct
    // call with an interval that does not parse.
    request.intervalMinutes = parseInterval(m_intervalString).value_or(kDefaultInterval);
    return request;
}

QCoro::Task<void> EvaluationSchedulesModel::loadSchedules() {
    m_isLoading = true;
    emit changed();
    const QPointer<EvaluationSchedulesModel> self(this);
    RuntimeController& controller = m_controller;
    std::optional<std::vector<ScheduledEvalDTO>> answer;
    std::string failure;
    try {
        // The list's own read: gone before the answer, it ends.
        auto listing = [&] {
            const GatewayRequestOwner owned(this);
            return controller.listEvaluationSchedules();
        }();
        answer = co_await std::move(listing);
    } catch (const std::exception& e) {
        // Only kept here; the members are written after the check that the model still exists.
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    if (answer) {
        m_schedules = std::move(*answer);
        m_loaded = true;
        m_loadFailure.reset();
    } else {
        // The schedules of an earlier load stay in place. Only while no load has succeeded is the
        // failure also kept in m_loadFailure, copied from the message fail() has just set.
        fail("Failed to fetch schedules: " + failure);
        if (!m_loaded) {
            m_loadFailure = m_errorMessage;
        }
    }
    m_isLoading = false;
    emit changed();
}

QCoro::Task<void> EvaluationSchedulesModel::createSchedule() {
    if (!canCreate()) {
        co_return;
    }
    // Makes canCreate() false, so a second call during the await returns at once.
    m_isCreating = true;
    emit changed();
    const QPointer<EvaluationSchedulesModel> self(this);
    RuntimeController& controller = m_controller;
    // Fixed before the await: later edits of the fields do not reach this request.
    const CreateScheduledEvalRequest request = createRequest();
    std::optional<std::string> failure;
    try {
        co_await controller.createEvaluationSchedule(request);
    } catch (const std::exception& e) {
        failure = describeException(e);
    }
    if (!self) {
        co_return;
    }
    m_isCreating = false;
    if (failure) {
        // The sheet stays open with its values.
        fail("Failed to create schedule: " + *failure);
        emit changed();
        co_return;
    }
    m_showCreateSchedule = false;
    emit changed();
    // No member is used after this await, and loadSchedules() makes its own check.
    co_await loadSchedules();
}

void EvaluationSchedulesModel::fail(std::string message) {
    m_errorMessage = std::move(message);
    m_showErrorAlert = true;
    ++m_errorSerial;
}

void EvaluationSchedulesModel::dismissError() {
    if (m_showErrorAlert) {
        // The message and m_loadFailure stay, so a list that has never loaded still counts as
        // failed after the alert is dismissed.
        m_showErrorAlert = false;
        emit changed();
    }
}

QString EvaluationSchedulesModel::modelsText(const ScheduledEvalDTO& schedule) {
    QString text = QStringLiteral("Models: ");
    for (std::size_t i = 0; i < schedule.modelIds.size(); ++i) {
        if (i > 0) {
            text += QStringLiteral(", ");
        }
        text += QString::fromStdString(schedule.modelIds[i]);
    }
    return text;
}

QString EvaluationSchedulesModel::intervalText(const ScheduledEvalDTO& schedule) {
    // A schedule without an interval reads as 0 minutes.
    return QStringLiteral("Interval: Every ") + DisplayFormat::integer(schedule.intervalMinutes.value_or(0)) +
           QStringLiteral(" minutes");
}

std::optional<QString> EvaluationSchedulesModel::nextRunText(const ScheduledEvalDTO& schedule) {
    if (!schedule.nextRunAt) {
        return std::nullopt;
    }
    return QStringLiteral("Next Run: ") + QString::fromStdString(*schedule.nextRunAt);
}

QString EvaluationSchedulesModel::activityText(const ScheduledEvalDTO& schedule) {
    return schedule.isActive ? QStringLiteral("Active") : QStringLiteral("Inactive");
}
