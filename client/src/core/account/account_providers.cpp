/*
 * Creates each account controller lazily from the shared app container and hands out references to
 * that single instance. The key catalog reaches the linked-keys controller through its provider,
 * so creating the catalog also creates linked keys if needed. The invalidate calls only restart
 * loading on controllers that already exist.
 */
#include "core/account/account_providers.h"

namespace qor::account {

AccountProviders::AccountProviders(providers::Providers& providers, AccountProvidersOptions options)
    : providers_(providers), options_(std::move(options)) {}

// The catalog watches the linked-keys controller, so it goes first.
AccountProviders::~AccountProviders() {
  catalog_.reset();
  linkedKeys_.reset();
}

ProfileController& AccountProviders::profileControllerProvider() {
  if (!profile_) {
    profile_ = std::make_unique<ProfileController>(providers_.meApiProvider(), providers_.sessionSnapshotProvider(),
                                                   providers_.accessBindingProvider(),
                                                   options_.postSwitchActivator
                                                       ? options_.postSwitchActivator
                                                       : providers_.activateForCurrentKeyProvider());
  }
  return *profile_;
}

LinkedKeysController& AccountProviders::linkedKeysControllerProvider() {
  if (!linkedKeys_) {
    linkedKeys_ = std::make_unique<LinkedKeysController>(providers_.meApiProvider(), providers_.authV2ApiProvider(),
                                                         providers_.sessionSnapshotProvider(),
                                                         providers_.accessBindingProvider());
  }
  return *linkedKeys_;
}

SessionsController& AccountProviders::sessionsControllerProvider() {
  if (!sessions_) {
    sessions_ = std::make_unique<SessionsController>(providers_.meApiProvider(), providers_.sessionSnapshotProvider());
  }
  return *sessions_;
}

account::KeyCatalogController& AccountProviders::keyCatalogProvider() {
  if (!catalog_) {
    catalog_ = std::make_unique<account::KeyCatalogController>(
        providers_.activatedKeysStoreProvider(), linkedKeysControllerProvider(), providers_.sessionSnapshotProvider(),
        providers_.accessBindingProvider());
  }
  return *catalog_;
}

AccountDeletion& AccountProviders::accountDeletionProvider() {
  if (!deletion_) {
    // The deletion steps are copied from the options when the object is first created, so steps
    // set on the options afterwards are not picked up.
    deletion_ = std::make_unique<AccountDeletion>(providers_.meApiProvider(), providers_.authV2ApiProvider(),
                                                  providers_.sessionSnapshotProvider(), options_.deletionSteps);
  }
  return *deletion_;
}

void AccountProviders::invalidateProfile() {
  // Does nothing before anyone first asks for the profile controller. The refresh is spawned on
  // the controller itself, so it is bound to that controller's lifetime.
  if (profile_) async::spawn(profile_.get(), profile_->refresh());
}

void AccountProviders::invalidateLinkedKeys() {
  // The same holds for linked keys. Their new state then reaches the key catalog, if one exists,
  // through stateChanged.
  if (linkedKeys_) async::spawn(linkedKeys_.get(), linkedKeys_->refresh());
}

}  // namespace qor::account
