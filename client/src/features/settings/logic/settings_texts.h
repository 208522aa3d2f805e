// What the settings and split-tunnel screens show for a given state: the transport rows,
// the split summary, the Russian-domains switch and the per-direction card texts.
#pragma once

#include <QtCore/QString>

#include <cstddef>
#include <vector>

#include "core/vpn/split_types.h"

namespace qor::settings {

using vpn::SplitMode;
using vpn::TransportPreference;
using vpn::UrlKind;

struct TransportRow {
  TransportPreference value = TransportPreference::reality;
  QString title;
  QString description;
  bool selected = false;
  // False while a transport switch is in flight: the row takes no tap.
  bool enabled = true;
};

// Both rows, masking mode first.
std::vector<TransportRow> transportRows(TransportPreference current, bool switchInFlight);

// The line under "Что пускать мимо VPN, а что — через". Rule counts are of all rules,
// both directions, enabled or not.
QString splitSummary(SplitMode mode, bool bypassRu, std::size_t appRules, std::size_t urlRules);

struct RuToggle {
  QString subtitle;
  bool checked = false;
  bool enabled = true;
};

// With everything going around the tunnel by default the switch has nothing to do: it
// shows off and is disabled, while the stored flag is kept for a return to `defaultVpn`.
RuToggle ruToggle(SplitMode mode, bool storedBypassRu);

// "мимо VPN" or "через VPN", as the cards word a direction.
QString directionWords(vpn::SplitDirection direction);
QString appsCardSubtitle(vpn::SplitDirection direction);
QString appsEmptyText(vpn::SplitDirection direction);
QString domainsCardSubtitle(vpn::SplitDirection direction);
// A domain chip's tooltip by rule kind.
QString urlKindTooltip(UrlKind kind);
// The picker's confirm button for `selected` chosen applications.
QString pickerDoneText(std::size_t selected);

}  // namespace qor::settings
