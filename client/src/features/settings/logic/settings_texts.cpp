/*
 * Builds the texts and row states for the settings and split-tunnel screens from the current
 * preferences. Each function is pure and recomputed from its arguments, so the caller re-runs it
 * whenever a preference or rule count changes.
 */
#include "features/settings/logic/settings_texts.h"

#include <QtCore/QStringList>

namespace qor::settings {

// Returns the two rows in a fixed order, masking mode first. The current preference is marked
// selected.
std::vector<TransportRow> transportRows(TransportPreference current, bool switchInFlight) {
  std::vector<TransportRow> rows = {
      {TransportPreference::reality, QStringLiteral("Режим маскировки — для России"),
       QStringLiteral("Телефон соединяется с сервером в России, и уже оттуда трафик уходит за границу. Для сети "
                      "это выглядит как обычный российский сайт, поэтому работает даже там, где прямое "
                      "подключение за границу закрыто.")},
      {TransportPreference::direct, QStringLiteral("Прямой режим — быстрее"),
       QStringLiteral("Телефон соединяется с зарубежным сервером напрямую, без промежуточного в России. Немного "
                      "быстрее, но не пройдёт там, где такие подключения закрывают.")},
  };
  for (TransportRow& row : rows) {
    row.selected = row.value == current;
    // While a switch is in flight, both rows are disabled, including the selected one.
    row.enabled = !switchInFlight;
  }
  return rows;
}

// For example, defaultVpn with bypassRu set, 2 app rules and 0 domain rules gives "По умолчанию
// через VPN · .ru мимо · приложений: 2". A zero count adds no item.
QString splitSummary(SplitMode mode, bool bypassRu, std::size_t appRules, std::size_t urlRules) {
  QStringList items;
  items << (mode == SplitMode::defaultDirect ? QStringLiteral("По умолчанию мимо VPN")
                                             : QStringLiteral("По умолчанию через VPN"));
  // In defaultDirect mode the .ru flag is left out of the summary, since all traffic already
  // bypasses the VPN.
  if (bypassRu && mode == SplitMode::defaultVpn) items << QStringLiteral(".ru мимо");
  if (appRules > 0) items << QStringLiteral("приложений: %1").arg(appRules);
  if (urlRules > 0) items << QStringLiteral("доменов: %1").arg(urlRules);
  return items.join(QStringLiteral(" · "));
}

// For defaultDirect the switch is returned unchecked and disabled, whatever the stored flag is. In
// any other mode the stored flag is shown and the switch is enabled.
RuToggle ruToggle(SplitMode mode, bool storedBypassRu) {
  if (mode == SplitMode::defaultDirect) {
    return {QStringLiteral("В режиме «Мимо VPN по умолчанию» и так весь трафик идёт напрямую — переключатель не "
                           "нужен."),
            false, false};
  }
  return {QStringLiteral("Российские домены пойдут напрямую, в обход VPN — так они открываются быстрее, а канал "
                         "остаётся свободным для остального."),
          storedBypassRu, true};
}

QString directionWords(vpn::SplitDirection direction) {
  return direction == vpn::SplitDirection::bypass ? QStringLiteral("мимо VPN") : QStringLiteral("через VPN");
}

QString appsCardSubtitle(vpn::SplitDirection direction) {
  return direction == vpn::SplitDirection::bypass ? QStringLiteral("Приложения, которые ходят в сеть в обход VPN.")
                                                  : QStringLiteral("Приложения, трафик которых идёт через VPN.");
}

// Built from directionWords, so both cards word a direction the same way.
QString appsEmptyText(vpn::SplitDirection direction) {
  return QStringLiteral("Пока пусто — добавьте приложения, которые пойдут %1.").arg(directionWords(direction));
}

QString domainsCardSubtitle(vpn::SplitDirection direction) {
  return QStringLiteral("Домены, которые пойдут %1. Введите домен (или вставьте ссылку — возьмём только домен). "
                        "По умолчанию ловит домен и поддомены.")
      .arg(directionWords(direction));
}

QString urlKindTooltip(UrlKind kind) {
  switch (kind) {
    case UrlKind::exact: return QStringLiteral("Точный домен");
    case UrlKind::suffix: return QStringLiteral("Домен и поддомены");
    case UrlKind::regex: return QStringLiteral("Регулярное выражение");
  }
  // Reached only for a value outside the three kinds, and gives an empty tooltip.
  return {};
}

QString pickerDoneText(std::size_t selected) { return QStringLiteral("Готово (%1)").arg(selected); }

}  // namespace qor::settings
