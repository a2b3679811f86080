#include "console/ChatBubbleContent.h"

#include "console/ConsoleTimeline.h"
#include "console/MarkdownContent.h"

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
               "<tr><td colspan=\"2\"><pre style=\"color: white;\">%2</pre></td></tr></table>")
        .arg(esc(markdown::codeLanguageLabel(s.language)), esc(s.content), codeCopyHref(block), label, icon);
}

QString markdownHtml(const QString& text, const QSet<int>& copiedBlocks, QStringList& codeBlocks) {
    QString html;
    for (const MarkdownSegment& s : markdown::parseSegments(text)) {
        if (s.kind == MarkdownSegment::Kind::code) {
            const int block = static_cast<int>(codeBlocks.size());
            codeBlocks << s.content;
            html += codeBlockHtml(s, block, copiedBlocks.contains(block));
        } else {
            html += QStringLiteral("<div>") + markdown::inlineHtml(s.content) + QStringLiteral("</div>");
        }
    }
    return html;
}

QString chevron(bool expanded) {
    return expanded ? QStringLiteral(" \u25B4") : QStringLiteral(" \u25BE");
}

} // namespace

QString codeCopyHref(int block) {
    return kCopyScheme + QString::number(block);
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

BubbleContent bubbleContent(const GatewayEvent& event, bool expanded, const QSet<int>& copiedBlocks) {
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
        c.html = markdownHtml(c.copyText, copiedBlocks, c.codeBlocks);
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
            // A read-only class is no warning: it keeps the header's colour.
            const QString color = isSafeRisk(*p.risk) ? QString() : QStringLiteral("color: #FF9500; ");
            c.html += QStringLiteral(" &nbsp;<span style=\"%1font-weight: bold;\">").arg(color) +
                      esc(QString::fromStdString(*risk)) + QStringLiteral("</span>");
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
        c.html = QStringLiteral("<b>%1</b><br><small>%2</small>")
                     .arg(esc(q(p.fileName, "Unknown File")), esc(q(p.relativePath, "No path available")));
        c.accessibleText = q(p.fileName, "Unknown File");
        break;
    }
    default:
        break;
    }
    return c;
}
