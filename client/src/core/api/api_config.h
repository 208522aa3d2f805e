// Where the service's API lives. One setting for every HTTP client of the app:
//   1. the command-line option --api-base-url=URL (or "--api-base-url URL"),
//   2. else the environment variable QOR_API_BASE_URL,
//   3. else the production address, https://api.qor-vpn.com.
// The demo and the tests point it at the stand-in service on loopback.
#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>

namespace qor::api {

inline constexpr char kProductionApiBaseUrl[] = "https://api.qor-vpn.com";
inline constexpr char kApiBaseUrlEnv[] = "QOR_API_BASE_URL";
inline constexpr char kApiBaseUrlOption[] = "--api-base-url";

// The text as an API base URL: an http or https address with a host; empty otherwise.
QUrl usableApiBaseUrl(const QString& text);

// The URL chosen from these arguments (program name first, as argv) and the environment.
QUrl chooseApiBaseUrl(const QStringList& arguments);

// The app's setting: chosen once from QCoreApplication's arguments unless set before.
QUrl apiBaseUrl();
void setApiBaseUrl(const QUrl& url);

}  // namespace qor::api
