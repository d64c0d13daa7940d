#pragma once
// The fake service's user as the application keeps one who signed in on an earlier run, for the
// tests and the shots that start signed in (a library of its own: it writes the application's
// stores, which the fake service itself does not link).
namespace morvex::fake {

// Stores the user: the service's VPN account with its password in the keychain, migrated, active,
// signed in.
void storeSignedInUser();

}  // namespace morvex::fake
