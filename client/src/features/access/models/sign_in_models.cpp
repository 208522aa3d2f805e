/*
 * Holds the account sheet's offered providers and the OAuth wait's state. choose forwards only
 * providers that are currently offered, and end reports a result once for each begun wait.
 */
#include "sign_in_models.h"

namespace qor::sheets {

void AccountLoginModel::setProviders(signin::AuthProviders providers) {
  providers_ = providers;
  Q_EMIT changed();
}

void AccountLoginModel::choose(const QString& provider) {
  // An id that is not among the available providers is ignored, and the sheet stays open.
  for (signin::LoginProvider offered : signin::availableProviders(providers_)) {
    if (signin::loginProviderId(offered) == provider) {
      Q_EMIT chosen(provider);
      return;
    }
  }
}

OAuthWaitModel::OAuthWaitModel(OAuthWaitActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void OAuthWaitModel::begin(const QString& providerLabel) {
  label_ = providerLabel;
  waiting_ = true;
  Q_EMIT changed();
}

void OAuthWaitModel::end(const signin::OAuthLoginResult& result) {
  // A second end, or an end with no wait begun, emits nothing.
  if (!waiting_) return;
  waiting_ = false;
  Q_EMIT finished(signin::oauthLoginResultName(result.kind));
}

void OAuthWaitModel::cancel() {
  // Outside a wait, cancel does nothing; the dialog itself closes only through end.
  if (waiting_ && actions_.cancel) actions_.cancel();
}

}  // namespace qor::sheets
