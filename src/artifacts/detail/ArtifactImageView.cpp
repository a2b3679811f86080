#include "artifacts/detail/ArtifactImageView.h"

#include "widgets/IconTable.h"
#include "widgets/ThemeColors.h"
#include "widgets/ThemeManager.h"
#include "artifacts/detail/ArtifactDetailContent.h"
#include "artifacts/detail/BackgroundWork.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kPadding = 16;
constexpr qreal kCornerRadius = 8;
} // namespace

ArtifactImageView::ArtifactImageView(const Artifact& artifact, bool isMaster, QWidget* parent)
    : ArtifactImageView(std::make_shared<const Artifact>(artifact), isMaster, parent) {}

ArtifactImageView::ArtifactImageView(std::shared_ptr<const Artifact> artifact, bool isMaster, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("artifactImage"));
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("artifactImagePlaceholder"));
    auto* stack = new QVBoxLayout(m_placeholder);
    stack->setSpacing(8);
    stack->addStretch(1);
    auto* symbol = new QLabel();
    const int size = QFontMetrics(ThemeManager::font(TextStyle::largeTitle)).height();
    symbol->setPixmap(IconTable::icon(QStringLiteral("photo.badge.exclamationmark.fill"), ThemeColors::error)
                          .pixmap(QSize(size, size)));
    symbol->setAlignment(Qt::AlignCenter);
    stack->addWidget(symbol);
    auto* text = new QLabel(QStringLiteral("Image unavailable"));
    text->setFont(ThemeManager::font(TextStyle::caption));
    ThemeManager::setTextRole(text, "secondary");
    text->setAlignment(Qt::AlignCenter);
    stack->addWidget(text);
    stack->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_placeholder);
    m_placeholder->hide();

    // Embedded Base64 is decoded, a local file read, and the picture decoded
    // off the main thread; the area stays empty until the picture or the
    // placeholder comes. Without Base64 the source is known at once.
    if (!artifact->contentBase64()) {
        ArtifactImageSource source = artifactImageSource(*artifact, isMaster);
        if (source.kind == ArtifactImageSource::Kind::none) {
            showPicture({});
            return;
        }
    }
    runInBackground(
        this,
        [artifact = std::move(artifact), isMaster] {
            return decodedArtifactImage(artifactImageSource(*artifact, isMaster));
        },
        [this](QImage image) { showPicture(std::move(image)); });
}

void ArtifactImageView::showPicture(QImage image) {
    m_image = std::move(image);
    m_scaled = QImage();
    m_state = m_image.isNull() ? State::placeholder : State::image;
    m_placeholder->setVisible(m_state == State::placeholder);
    update();
    emit stateChanged();
}

QRectF ArtifactImageView::targetRect() const {
    const QRectF area = QRectF(rect()).adjusted(kPadding, kPadding, -kPadding, -kPadding);
    if (area.isEmpty() || m_image.isNull()) {
        return {};
    }
    QRectF target(QPointF(0, 0), QSizeF(m_image.size()).scaled(area.size(), Qt::KeepAspectRatio));
    target.moveCenter(area.center());
    return target;
}

void ArtifactImageView::scaleTo(QSize pixels) {
    if (m_scaling || pixels.isEmpty()) {
        return;
    }
    m_scaling = true;
    runInBackground(
        this,
        [image = m_image, pixels] {
            return image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        },
        [this](QImage scaled) {
            m_scaling = false;
            if (m_state == State::image) {
                m_scaled = std::move(scaled);
                // Painted, or scaled again if the view has changed size since.
                update();
            }
        });
}

void ArtifactImageView::paintEvent(QPaintEvent*) {
    if (m_state != State::image) {
        return;
    }
    const QRectF target = targetRect();
    if (target.isEmpty()) {
        return;
    }
    // Smooth scaling of a picture of millions of pixels takes longer than a
    // frame: it is done off the main thread for each size the view takes.
    const QSize pixels = (target.size() * devicePixelRatioF()).toSize();
    if (m_scaled.size() != pixels) {
        scaleTo(pixels);
    }
    if (m_scaled.isNull()) {
        return;
    }
    QPainter painter(this);
    // Until the copy for a new size comes, the last one is stretched: no
    // smoothing, so the cost stays that of the view's own area.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(target, kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    painter.drawImage(target, m_scaled);
}
