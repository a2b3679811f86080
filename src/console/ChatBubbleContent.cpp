#include "console/ChatBubbleContent.h"

#include "console/ConsoleColors.h"
#include "console/ConsoleTimeline.h"
#include "console/MarkdownContent.h"

#include <QLocale>

#include <cmath>

namespace {

QString q(const std::optional<std::string>& s, const char* fallback = "") {
    return s ? QString::fromStdString(*s) : QString::fromUtf8(fallback);
}

QString esc(const QString& s) {
    return s.toHtmlEscaped();
}

QString preWrap(const QString& escaped) {
    return QStringLiteral("<span style=\"white-space: pre-wrap;\">") + escaped + QStringLiteral("</span>");
}

const QString kCopyScheme = QStringLiteral("copy-code:");

QString codeBlockHtml(const MarkdownSegment& s, int block, bool copied) {
    // Fixed dark block in both appearances. The copy button is a link in the
    // header, so the delegate's hit test finds it like any other link.
    const QString icon = copied ? QStringLiteral("\u2713") : QStringLiteral("\u2750");
    const QString label = copied ? QStringLiteral("Copied") : QStringLiteral("Copy code");
    return QStringLiteral(
               "<table width=\"100%\" cellspacing=\"0\" cellpadding=\"8\" bgcolor=\"#262626\">"
               "<tr><td bgcolor=\"#3a3a3a\"><span style=\"color: rgba(255,255,255,153); font-size: small; "
               "font-weight: bold;\">%1</span></td>"
               "<td bgcolor=\"#3a3a3a\" align=\"right\"><a href=\"%3\" title=\"%4\" "
               "style=\"color: rgba(255,255,255,153); text-decoration: none;\">%5</a></td></tr>"
               "<tr><td colspan=\"2\">%2</td></tr></table>")
        .arg(esc(markdown::codeLanguageLabel(s.language)), codeBlockPlaceholder(block), codeCopyHref(block),
             label, icon);
}

// A colour as rich text reads it, opacity included.
QString cssColor(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

QString chevron(bool expanded) {
    return expanded ? QStringLiteral(" \u25B4") : QStringLiteral(" \u25BE");
}

} // namespace

QString assistantMarkdownHtml(const QString& text, const QSet<int>& copiedBlocks, QStringList& codeBlocks) {
    QString html;
    for (const MarkdownSegment& s : markdown::parseSegments(text)) {
        if (s.kind == MarkdownSegment::Kind::code) {
            const int block = static_cast<int>(codeBlocks.size());
            codeBlocks << s.content;
            html += codeBlockHtml(s, block, copiedBlocks.contains(block));
        } else {
            html += assistantProseHtml(s.content);
        }
    }
    return html;
}

QString assistantProseHtml(QString prose) {
    prose.remove(QChar(0xE000)).remove(QChar(0xE001));
    return QStringLiteral("<div>") + markdown::inlineHtml(prose) + QStringLiteral("</div>");
}

QString codeCopyHref(int block) {
    return kCopyScheme + QString::number(block);
}

// Two private-use marks around the block's position; prose has them removed,
// so only the bubble's own placeholders carry them.
QString codeBlockPlaceholder(int block) {
    return QChar(0xE000) + QString::number(block) + QChar(0xE001);
}

int codeBlockOfPlaceholder(const QString& text) {
    if (!text.startsWith(QChar(0xE000))) {
        return -1;
    }
    const qsizetype end = text.indexOf(QChar(0xE001));
    bool ok = false;
    const int block = end > 1 ? text.mid(1, end - 1).toInt(&ok) : -1;
    return ok && block >= 0 ? block : -1;
}

QString artifactOpenHref() {
    return QStringLiteral("open-artifact:");
}

QString fileSizeText(std::int64_t bytes) {
    const QLocale english(QLocale::English);
    if (bytes < 1000) {
        return bytes == 1 ? QStringLiteral("1 byte") : QStringLiteral("%1 bytes").arg(bytes);
    }
    if (bytes < 999'500) {
        return QStringLiteral("%1 KB").arg(english.toString(std::llround(static_cast<double>(bytes) / 1e3)));
    }
    QString megabytes = english.toString(static_cast<double>(bytes) / 1e6, 'f', 1);
    if (megabytes.endsWith(QStringLiteral(".0"))) {
        megabytes.chop(2);
    }
    return QStringLiteral("%1 MB").arg(megabytes);
}

int codeBlockOfHref(const QString& href) {
    if (!href.startsWith(kCopyScheme)) {
        return -1;
    }
    bool ok = false;
    const int block = href.mid(kCopyScheme.size()).toInt(&ok);
    return ok && block >= 0 ? block : -1;
}

QString completionLine(const GatewayEventPayload& p) {
    QString line = p.isError.value_or(false) ? QStringLiteral("Session ended with errors")
                                             : QStringLiteral("Response complete");
    if (p.totalCostUsd) {
        line += QStringLiteral(" ($%1)").arg(*p.totalCostUsd, 0, 'f', 4);
    }
    return line;
}

BubbleContent bubbleContent(const GatewayEvent& event, bool expanded, const QSet<int>& copiedBlocks,
                            bool opening) {
    const GatewayEventPayload& p = event.payload;
    BubbleContent c;
    auto status = [&](const QString& text, BubbleTint tint) {
        c.placement = BubblePlacement::centred;
        c.style = BubbleStyle::statusLine;
        c.tint = tint;
        c.html = QStringLiteral("<i>") + esc(text) + QStringLiteral("</i>");
        c.accessibleText = text;
    };
    switch (event.eventType) {
    case GatewayEventType::userMessage:
        c.placement = BubblePlacement::right;
        c.style = BubbleStyle::user;
        c.tint = BubbleTint::white;
        c.copyText = q(p.text);
        c.html = preWrap(esc(c.copyText));
        c.accessibleText = c.copyText;
        break;
    case GatewayEventType::textDelta:
    case GatewayEventType::assistantMessage:
        c.placement = BubblePlacement::left;
        c.style = BubbleStyle::assistant;
        c.copyText = q(p.text);
        c.html = assistantMarkdownHtml(c.copyText, copiedBlocks, c.codeBlocks);
        c.accessibleText = c.copyText;
        break;
    case GatewayEventType::reasoningSummaryDelta:
        c.placement = BubblePlacement::left;
        c.style = BubbleStyle::reasoning;
        c.tint = BubbleTint::textSecondary;
        c.foldable = true;
        c.html = QStringLiteral("<b>Reasoning</b>") + chevron(expanded);
        if (expanded) {
            c.html += QStringLiteral("<div><i>") + preWrap(esc(q(p.text))) + QStringLiteral("</i></div>");
        }
        c.accessibleText =
            expanded ? QStringLiteral("Reasoning, expanded") : QStringLiteral("Reasoning, collapsed");
        break;
    case GatewayEventType::toolCall: {
        c.placement = BubblePlacement::left;
        c.style = BubbleStyle::toolCall;
        c.tint = BubbleTint::textSecondary;
        c.foldable = true;
        const QString name = q(p.toolName, "Unknown");
        c.html = QStringLiteral("<b>Tool: ") + esc(name) + QStringLiteral("</b>");
        if (const auto risk = riskBadgeText(p.risk)) {
            if (isSafeRisk(*p.risk)) {
                // A read-only class is no warning: it keeps the header's colour.
                c.html += QStringLiteral(" &nbsp;<span style=\"font-size: small;\"><b>%1</b></span>")
                              .arg(esc(QString::fromStdString(*risk)));
            } else {
                // The warning colour of the appearance shown, on a faint wash of itself.
                c.html += QStringLiteral(" &nbsp;<span style=\"background-color: %2; font-size: small;\">&nbsp;"
                                         "<b style=\"color: %1;\">%3</b>&nbsp;</span>")
                              .arg(cssColor(ConsoleColors::warning().current()),
                                   cssColor(ConsoleColors::withAlpha(ConsoleColors::warning(), 0.2)),
                                   esc(QString::fromStdString(*risk)));
            }
        }
        const bool hasArgs = p.arguments && !p.arguments->empty();
        if (hasArgs) {
            c.html += chevron(expanded);
        }
        if (expanded && hasArgs) {
            // std::map iterates in code-point order of the names.
            for (const auto& [name2, value] : *p.arguments) {
                c.html +=
                    QStringLiteral("<div style=\"margin-left: 20px;\"><b>%1:</b> %2</div>")
                        .arg(esc(QString::fromStdString(name2)), preWrap(esc(QString::fromStdString(value))));
            }
        }
        c.accessibleText = QStringLiteral("Tool call: ") + name;
        break;
    }
    case GatewayEventType::toolResult: {
        const bool failed = toolResultFailed(p);
        c.placement = BubblePlacement::left;
        c.style = failed ? BubbleStyle::toolResultFailed : BubbleStyle::toolResultOk;
        c.tint = BubbleTint::textSecondary;
        c.foldable = true;
        const QString name = q(p.toolName, "Unknown");
        c.html = QStringLiteral("<b>%1 %2: %3</b>")
                     .arg(failed ? QStringLiteral("\u2716") : QStringLiteral("\u2714"),
                          failed ? QStringLiteral("Failed") : QStringLiteral("Result"), esc(name));
        const bool hasResult = p.result && !p.result->empty();
        if (hasResult) {
            c.html += chevron(expanded);
            if (expanded) {
                c.html += QStringLiteral("<pre style=\"white-space: pre-wrap;\">") + esc(q(p.result)) +
                          QStringLiteral("</pre>");
            }
        }
        c.accessibleText =
            (failed ? QStringLiteral("Tool failed: ") : QStringLiteral("Tool result: ")) + name;
        break;
    }
    case GatewayEventType::sessionResumed:
        status(QStringLiteral("Session resumed"), BubbleTint::textSecondary);
        break;
    case GatewayEventType::status:
        // The gateway's own status events never reach the timeline; only the
        // console's notes (a turn stopped with Stop) do.
        status(q(p.text), BubbleTint::warning);
        break;
    case GatewayEventType::sessionCompleted:
        status(completionLine(p), p.isError.value_or(false) ? BubbleTint::error : BubbleTint::textSecondary);
        break;
    case GatewayEventType::sessionFailed:
    case GatewayEventType::error:
        status(QStringLiteral("Error: ") + q(p.reason, "Unknown error"), BubbleTint::error);
        break;
    case GatewayEventType::approvalResolved:
        status(QStringLiteral("Decision: ") + (p.action ? QString::fromStdString(capitalizedWords(*p.action))
                                                        : QStringLiteral("Resolved")),
               BubbleTint::warning);
        break;
    case GatewayEventType::artifactCreated:
    case GatewayEventType::artifactUpdated: {
        c.placement = BubblePlacement::left;
        c.style = BubbleStyle::artifact;
        // Icon, then name, path and size, then the Open button at the far edge.
        QString texts =
            QStringLiteral("<b style=\"font-size: large;\">%1</b><br>"
                           "<span style=\"font-size: small; color: %2;\">%3</span>")
                .arg(esc(q(p.fileName, "Unknown File")), cssColor(ConsoleColors::textSecondary().current()),
                     esc(q(p.relativePath, "No path available")));
        if (p.sizeBytes) {
            texts += QStringLiteral("<br><span style=\"font-size: x-small; color: %1;\">%2</span>")
                         .arg(cssColor(ConsoleColors::textSecondary().current()), fileSizeText(*p.sizeBytes));
        }
        QString button;
        if (p.artifactId) {
            c.artifactId = QString::fromStdString(*p.artifactId);
            c.artifactPath = q(p.absolutePath ? p.absolutePath : p.filePath);
            button = opening
                         ? QStringLiteral("<span style=\"color: %1;\">Opening\u2026</span>")
                               .arg(cssColor(ConsoleColors::textSecondary().current()))
                         : QStringLiteral("<a href=\"%1\" title=\"Open Artifact\" style=\"color: white; "
                                          "background-color: %2; text-decoration: none; font-weight: bold;\">"
                                          "&nbsp;&nbsp;Open&nbsp;&nbsp;</a>")
                               .arg(artifactOpenHref(),
                                    cssColor(ConsoleColors::withAlpha(ConsoleColors::accent(), 0.8)));
        }
        c.html = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                                "<td width=\"%1\"></td><td valign=\"top\">%2</td>"
                                "<td valign=\"top\" align=\"right\" style=\"padding-left: 12px;\">%3</td>"
                                "</tr></table>")
                     .arg(kArtifactIconColumn)
                     .arg(texts, button);
        c.accessibleText = q(p.fileName, "Unknown File");
        break;
    }
    default:
        break;
    }
    return c;
}
