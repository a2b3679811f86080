#include "modelstudio/AddEditProviderView.h"

#include "core/Preferences.h"
#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "daemons/LocalGatewayManager.h"
#include "modelstudio/ModelStudioWidgets.h"
#include "providers/ProviderKinds.h"
#include "store/SecureKeyStore.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
QString rgba(const AdaptiveColor& color, double opacity = 1.0) {
    QColor c = color.current();
    c.setAlphaF(static_cast<float>(c.alphaF() * opacity));
    return c.name(QColor::HexArgb);
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.92);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::textSecondary)));
    return label;
}

QString fieldStyle(const char* type, const AdaptiveColor& fill) {
    return QStringLiteral(
               "%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 8px; padding: 10px; }")
        .arg(QLatin1String(type), rgba(fill), rgba(ThemeColors::textPrimary), rgba(ThemeColors::divider));
}

QWidget* stack(QWidget* parent, QVBoxLayout** layout) {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(8);
    *layout = l;
    return w;
}
} // namespace

AddEditProviderView::AddEditProviderView(std::optional<ProviderDTO> existing,
                                         ProviderFormModel::Services services,
                                         std::function<void()> onComplete, std::function<void()> onCancel,
                                         QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("addEditProviderView"));
    m_model = new ProviderFormModel(std::move(existing), std::move(services), std::move(onComplete),
                                    std::move(onCancel), this);
    setWindowTitle(m_model->title());
    setModal(true);
    setFixedSize(450, 600);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("providerFormHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    header->setStyleSheet(
        QStringLiteral("#providerFormHeader { background: %1; }").arg(rgba(ThemeColors::surface)));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 12, 12);
    m_title = new QLabel(m_model->title(), header);
    QFont headline = m_title->font();
    headline.setBold(true);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    m_title->setFont(headline);
    m_title->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::textPrimary)));
    headerRow->addWidget(m_title);
    headerRow->addStretch(1);
    m_close = new QToolButton(header);
    m_close->setAutoRaise(true);
    m_close->setIcon(IconTable::icon(QStringLiteral("xmark"), ThemeColors::textSecondary));
    m_close->setToolTip(QStringLiteral("Close"));
    connect(m_close, &QToolButton::clicked, this, [this] { m_model->handleCancel(); });
    headerRow->addWidget(m_close);
    column->addWidget(header);
    column->addWidget(new SeparatorLine(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(buildBody());
    column->addWidget(scroll, 1);
    column->addWidget(new SeparatorLine(this));
    column->addWidget(buildFooter());

    connect(m_model, &ProviderFormModel::changed, this, &AddEditProviderView::redraw);
    redraw();
}

AddEditProviderView* AddEditProviderView::create(QWidget* parent, const std::optional<ProviderDTO>& existing,
                                                 ProviderRepository& repository,
                                                 std::function<void()> onComplete,
                                                 std::function<void()> onCancel) {
    ProviderFormModel::Services services;
    services.repository = &repository;
    services.preferences = &Preferences::shared();
    services.probe = [](QString serviceId, QString host, int port) {
        return LocalGatewayManager::shared().probe().checkServiceReachability(std::move(serviceId),
                                                                              std::move(host), port);
    };
    services.writeKey = [](QString secret, QString account) {
        return SecureKeyStore::saveAsync(std::move(secret), std::move(account));
    };
    return new AddEditProviderView(existing, std::move(services), std::move(onComplete), std::move(onCancel),
                                   parent);
}

QWidget* AddEditProviderView::buildBody() {
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("providerFormBody"));
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(20, 20, 20, 20);
    rows->setSpacing(20);

    m_banner = new QLabel(body);
    m_banner->setWordWrap(true);
    m_banner->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_banner->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background: %2; border-radius: 8px; padding: 12px; }")
            .arg(rgba(ThemeColors::error), rgba(ThemeColors::error, 0.1)));
    rows->addWidget(m_banner);

    QVBoxLayout* l = nullptr;
    QWidget* kindSection = stack(body, &l);
    l->addWidget(sectionLabel(QStringLiteral("Provider Kind"), kindSection));
    m_kind = new QComboBox(kindSection);
    for (ModelProviderKind k : providerkind::allCases()) {
        m_kind->addItem(QString::fromUtf8(providerkind::displayName(k)), static_cast<int>(k));
    }
    m_kind->setCurrentIndex(m_kind->findData(static_cast<int>(m_model->kind())));
    m_kind->setEnabled(m_model->isAddMode());
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0) {
            m_model->setKind(static_cast<ModelProviderKind>(m_kind->itemData(index).toInt()));
        }
    });
    l->addWidget(m_kind);
    rows->addWidget(kindSection);

    QWidget* nameSection = stack(body, &l);
    l->addWidget(sectionLabel(QStringLiteral("Name"), nameSection));
    m_name = new QLineEdit(m_model->name(), nameSection);
    m_name->setEnabled(!m_model->isGatewayManaged());
    m_name->setStyleSheet(fieldStyle(
        "QLineEdit", m_model->isGatewayManaged() ? ThemeColors::backgroundSecondary : ThemeColors::surface));
    connect(m_name, &QLineEdit::textEdited, m_model, &ProviderFormModel::setName);
    l->addWidget(m_name);
    rows->addWidget(nameSection);

    QWidget* urlSection = stack(body, &l);
    l->addWidget(sectionLabel(QStringLiteral("Base URL (Optional)"), urlSection));
    auto* urlRow = new QHBoxLayout();
    urlRow->setSpacing(8);
    m_baseUrl = new QLineEdit(urlSection);
    connect(m_baseUrl, &QLineEdit::textEdited, m_model, &ProviderFormModel::setBaseUrl);
    urlRow->addWidget(m_baseUrl, 1);
    m_override = new QCheckBox(QStringLiteral("Advanced override"), urlSection);
    m_override->setVisible(m_model->isGatewayManaged());
    connect(m_override, &QCheckBox::toggled, m_model, &ProviderFormModel::setAdvancedOverride);
    urlRow->addWidget(m_override);
    l->addLayout(urlRow);
    m_probeStatus = new QLabel(urlSection);
    l->addWidget(m_probeStatus);
    rows->addWidget(urlSection);

    m_keySection = stack(body, &l);
    m_keyLabel = sectionLabel(QString(), m_keySection);
    l->addWidget(m_keyLabel);
    m_configuredRow = new QWidget(m_keySection);
    m_configuredRow->setObjectName(QStringLiteral("configuredKeyRow"));
    m_configuredRow->setAttribute(Qt::WA_StyledBackground);
    m_configuredRow->setStyleSheet(
        QStringLiteral("#configuredKeyRow { background: %1; border: 1px solid %2; border-radius: 8px; }")
            .arg(rgba(ThemeColors::backgroundSecondary), rgba(ThemeColors::divider)));
    auto* configured = new QHBoxLayout(m_configuredRow);
    configured->setContentsMargins(10, 6, 10, 6);
    auto* configuredText = new QLabel(QStringLiteral("Configured"), m_configuredRow);
    QFont italic = configuredText->font();
    italic.setItalic(true);
    configuredText->setFont(italic);
    configuredText->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::textSecondary)));
    configured->addWidget(configuredText);
    configured->addStretch(1);
    m_replace = new QPushButton(QStringLiteral("Replace"), m_configuredRow);
    connect(m_replace, &QPushButton::clicked, this, [this] {
        m_model->replaceKey();
        m_key->setFocus();
    });
    configured->addWidget(m_replace);
    l->addWidget(m_configuredRow);
    m_key = new QLineEdit(m_keySection);
    m_key->setEchoMode(QLineEdit::Password);
    m_key->setStyleSheet(fieldStyle("QLineEdit", ThemeColors::backgroundSecondary));
    connect(m_key, &QLineEdit::textEdited, m_model, &ProviderFormModel::setApiKey);
    l->addWidget(m_key);
    rows->addWidget(m_keySection);

    QWidget* enabledSection = stack(body, &l);
    l->setSpacing(4);
    m_enabled = new QCheckBox(QStringLiteral("Enabled"), enabledSection);
    m_enabled->setChecked(m_model->isEnabled());
    connect(m_enabled, &QCheckBox::toggled, m_model, &ProviderFormModel::setEnabled);
    l->addWidget(m_enabled);
    m_managed = new QLabel(enabledSection);
    m_managed->setText(QStringLiteral("\u2699 Managed by Gateway"));
    m_managed->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::textSecondary)));
    l->addWidget(m_managed);
    rows->addWidget(enabledSection);

    m_testResult = new QLabel(body);
    m_testResult->setWordWrap(true);
    m_testResult->setTextFormat(Qt::PlainText);
    rows->addWidget(m_testResult);
    rows->addStretch(1);
    return body;
}

QWidget* AddEditProviderView::buildFooter() {
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("providerFormFooter"));
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setStyleSheet(QStringLiteral("#providerFormFooter { background: %1; }")
                              .arg(rgba(ThemeColors::backgroundSecondary)));
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    const QString secondary =
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
                       " padding: 8px 16px; } QPushButton:disabled { color: %4; }"
                       " QPushButton:focus { border: 2px solid %5; padding: 7px 15px; }")
            .arg(rgba(ThemeColors::surface), rgba(ThemeColors::textPrimary), rgba(ThemeColors::divider),
                 rgba(ThemeColors::textTertiary), rgba(ThemeColors::accent));
    m_test = new QPushButton(QStringLiteral("Test Connection"), footer);
    m_test->setStyleSheet(secondary);
    connect(m_test, &QPushButton::clicked, m_model, &ProviderFormModel::testConnection);
    row->addWidget(m_test);
    row->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), footer);
    m_cancel->setStyleSheet(secondary);
    connect(m_cancel, &QPushButton::clicked, m_model, &ProviderFormModel::handleCancel);
    row->addWidget(m_cancel);
    m_save = new QPushButton(QStringLiteral("Save"), footer);
    m_save->setDefault(true);
    m_save->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; font-weight: 500; border: none;"
                       " border-radius: 8px; padding: 8px 24px; }"
                       " QPushButton:disabled { background: %2; }"
                       " QPushButton:focus { border: 2px solid %3; padding: 6px 22px; }")
            .arg(rgba(ThemeColors::accent), rgba(ThemeColors::accent, 0.45), rgba(ThemeColors::textPrimary)));
    connect(m_save, &QPushButton::clicked, m_model, &ProviderFormModel::saveProvider);
    row->addWidget(m_save);
    return footer;
}

void AddEditProviderView::redraw() {
    const ProviderFormModel& m = *m_model;
    const auto banner = m.bannerText();
    m_banner->setVisible(banner.has_value());
    m_banner->setText(banner.value_or(QString()));

    m_name->setPlaceholderText(m.namePlaceholder());
    if (m_baseUrl->text() != m.baseUrl()) {
        m_baseUrl->setText(m.baseUrl());
    }
    m_baseUrl->setPlaceholderText(m.baseUrlPlaceholder());
    m_baseUrl->setEnabled(m.baseUrlEditable());
    m_baseUrl->setStyleSheet(fieldStyle("QLineEdit", m.isGatewayManaged() && m.isAdvancedOverride()
                                                         ? ThemeColors::surface
                                                         : ThemeColors::backgroundSecondary));
    {
        const QSignalBlocker block(m_override);
        m_override->setChecked(m.isAdvancedOverride());
    }
    switch (m.probeState()) {
    case ProviderFormModel::ProbeState::checking:
        m_probeStatus->setText(QStringLiteral("Checking MagicDNS..."));
        m_probeStatus->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::textSecondary)));
        break;
    case ProviderFormModel::ProbeState::fallback:
        m_probeStatus->setText(QStringLiteral("\u26A0 Localhost fallback"));
        m_probeStatus->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::warning)));
        break;
    case ProviderFormModel::ProbeState::meshHost:
        m_probeStatus->setText(QStringLiteral("MagicDNS"));
        m_probeStatus->setStyleSheet(QStringLiteral("color: %1;").arg(rgba(ThemeColors::accent)));
        break;
    case ProviderFormModel::ProbeState::idle:
        m_probeStatus->clear();
        break;
    }
    m_probeStatus->setVisible(m.probeState() != ProviderFormModel::ProbeState::idle);

    const auto area = m.keyArea();
    m_keySection->setVisible(area != ProviderFormModel::KeyArea::none);
    m_keyLabel->setText(area == ProviderFormModel::KeyArea::managed ? QStringLiteral("API Key (Optional)")
                                                                    : m.keyLabel());
    const bool configured = m.showsConfiguredKeyRow();
    m_configuredRow->setVisible(configured);
    m_key->setVisible(!configured);
    m_key->setPlaceholderText(m.keyPlaceholder());

    m_managed->setVisible(m.showsManagedLabel());

    const auto result = m.testResultText();
    m_testResult->setVisible(result.has_value());
    if (result) {
        const AdaptiveColor& tone = m.testSuccess() ? ThemeColors::success : ThemeColors::error;
        m_testResult->setText((m.testSuccess() ? QStringLiteral("\u2714  ") : QStringLiteral("\u2716  ")) +
                              *result);
        m_testResult->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: %2; border: 1px solid %3; border-radius: 8px;"
                           " padding: 10px; }")
                .arg(rgba(ThemeColors::textPrimary), rgba(ThemeColors::backgroundSecondary), rgba(tone)));
    }

    m_test->setEnabled(!m.isSubmitting());
    m_cancel->setEnabled(!m.isSubmitting());
    m_close->setEnabled(!m.isSubmitting());
    const auto saveText = m.saveButtonText();
    m_save->setVisible(saveText.has_value());
    m_save->setText(m.isSubmitting() ? QStringLiteral("\u2026") : saveText.value_or(QString()));
    m_save->setEnabled(m.saveEnabled());
}

void AddEditProviderView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_appeared) {
        m_appeared = true;
        m_model->fillDefaultBaseURLIfEmpty();
    }
}

void AddEditProviderView::reject() {
    // While a test or save runs the form stays, as its Cancel and close buttons say.
    if (!m_model->isSubmitting()) {
        m_model->handleCancel();
    }
}

void AddEditProviderView::closeEvent(QCloseEvent* event) {
    // The window manager's close: the cancel routine decides when it goes.
    event->ignore();
    reject();
}
