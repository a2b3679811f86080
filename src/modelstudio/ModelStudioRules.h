#pragma once

// What the Model Studio's cards and sheets show, worked out from the provider
// and model documents without any widget: status words and their colours,
// detail rows, the provider's icon tile, the visibility of the card buttons,
// the grouping of installed models and the number texts of the sheets. The
// views only draw what these answer.

#include "gateway/ProviderDocuments.h"
#include "providers/ProviderModels.h"
#include "runtime/RuntimeState.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ModelStudioRules {

// Colour roles; the views map them to the theme's colours.
enum class Tone { secondaryText, success, warning, danger };

// --- Provider card ----------------------------------------------------------------------

// "Disabled", "Rate Limited", "Circuit Open", "Unknown", "Healthy" or "Error".
QString healthStatusText(const ProviderDTO& provider);
Tone healthStatusTone(const ProviderDTO& provider);

// The kind's display name, or the wire value itself when it is not a known kind.
QString kindText(const std::string& kind);

// The endpoint row: the base URL, the default of the two local kinds, or none.
std::optional<QString> endpointText(const ProviderDTO& provider);

// "<count> Models synced"; an absent count reads 0.
QString modelCountText(const ProviderDTO& provider);

// The text after "Last sync: ": the date-time in the locale's short date and
// time forms, in `zone`; a text that is no ISO 8601 date-time comes back unchanged.
QString formatSyncDate(const QString& text, const QLocale& locale = QLocale(),
                       const QTimeZone& zone = QTimeZone::systemTimeZone());

// The error line, shown only for a present, non-empty error.
std::optional<QString> errorLine(const ProviderDTO& provider);

struct ManagedBadge {
    QString symbol;
    QString text;
    Tone tone;
    bool operator==(const ManagedBadge&) const = default;
};
// Only for a provider that the gateway manages itself.
std::optional<ManagedBadge> managedBadge(const ProviderDTO& provider);

// The provider's icon tile, chosen by its name (not its kind).
enum class TileStyle {
    inverse, // page background on primary text
    accent,  // accent on accent at 10 %
    warning, // warning on warning at 10 %
    neutral  // secondary text on the secondary background
};
struct IconTile {
    QString letter; // "O" or "C"; empty when the tile shows a symbol
    QString symbol;
    bool serif = false;
    TileStyle style = TileStyle::neutral;
    bool operator==(const IconTile&) const = default;
};
IconTile iconTile(const QString& name);

// The delete button shows unless the gateway manages the provider.
bool showsProviderDelete(const ProviderDTO& provider);
// The pull action: a provider of kind "ollama" (exactly) on a Master.
bool offersPull(const ProviderDTO& provider, RuntimeNodeRole role);
QString providerAccessibleLabel(const ProviderDTO& provider);

// --- Model card -------------------------------------------------------------------------

// "%.1f GB" of 10^9 bytes in the C locale; none without a size.
std::optional<QString> sizeText(const std::optional<std::int64_t>& sizeBytes);
// "cpu" for the local model server's models, "network" for the rest.
QString modelKindSymbol(const ModelDTO& model);
// Only local models on a Master can be deleted.
bool showsModelDelete(const ModelDTO& model, RuntimeNodeRole role);
QString modelAccessibleLabel(const ModelDTO& model);
// The fact chips in order: family, size, quantisation (each when present).
std::vector<QString> factChips(const ModelDTO& model);
bool isDimmed(const ModelDTO& model);

// --- Installed-model groups -------------------------------------------------------------

struct ModelGroup {
    std::string providerId;
    QString title;
    // Indexes into the model list, in list order.
    std::vector<std::size_t> models;
};
// Groups by provider id, in code-point order after canonical composition; a
// group is titled by the first provider with its id, else by the id itself.
std::vector<ModelGroup> groupModels(const std::vector<ModelDTO>& models,
                                    const std::vector<ProviderDTO>& providers);

// --- Sheets -----------------------------------------------------------------------------

// "250 ms".
QString millisecondsText(std::int64_t ms);
// "12.3 TPS".
QString tokensPerSecondText(double value);
// The progress of a pull status, 0 when none, held within 0..100.
int pullProgress(const std::optional<OllamaPullStatusDTO>& status);
// The status message, or "Starting pull..." when there is none.
QString pullMessage(const std::optional<OllamaPullStatusDTO>& status);

} // namespace ModelStudioRules
