// The holders of the account state behind the profile and key screens. Each controller
// is created on first use (and then starts loading) and lives as long as this container,
// beside the app-wide container whose session, binding and API facades it watches.
#pragma once

#include <memory>

#include "core/account/key_catalog_controller.h"
#include "core/account/account_deletion.h"
#include "core/account/linked_keys_controller.h"
#include "core/account/profile_controller.h"
#include "core/account/sessions_controller.h"
#include "core/providers/providers.h"

namespace qor::account {

struct AccountProvidersOptions {
  // Empty: the container's activateForCurrentKeyProvider().
  ProfileController::PostSwitchActivator postSwitchActivator;
  AccountDeletionSteps deletionSteps;
};

class AccountProviders {
 public:
  explicit AccountProviders(providers::Providers& providers, AccountProvidersOptions options = {});
  AccountProviders(const AccountProviders&) = delete;
  AccountProviders& operator=(const AccountProviders&) = delete;
  ~AccountProviders();

  ProfileController& profileControllerProvider();
  LinkedKeysController& linkedKeysControllerProvider();
  SessionsController& sessionsControllerProvider();
  account::KeyCatalogController& keyCatalogProvider();
  AccountDeletion& accountDeletionProvider();

  // After a sign-in or a key switch the profile and linked-keys states start afresh.
  // The controllers stay the same objects, so whoever watches them keeps watching.
  void invalidateProfile();
  void invalidateLinkedKeys();

 private:
  providers::Providers& providers_;
  AccountProvidersOptions options_;
  std::unique_ptr<ProfileController> profile_;
  std::unique_ptr<LinkedKeysController> linkedKeys_;
  std::unique_ptr<SessionsController> sessions_;
  std::unique_ptr<account::KeyCatalogController> catalog_;
  std::unique_ptr<AccountDeletion> deletion_;
};

}  // namespace qor::account
