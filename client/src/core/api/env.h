// Fixed links of the service.
#pragma once

#include <QtCore/QString>

namespace qor::api::Env {

// The service's Telegram bot.
inline constexpr char kTelegramBot[] = "qorvpnofficialbot";

// https://t.me/qorvpnofficialbot?start={payload}
QString telegramBotLink(const QString& payload);
// The bot's link that opens the purchase: ...?start=buy
QString telegramBotBuyUrl();

}  // namespace qor::api::Env
