/*
 * Builds a User holding the fake service's VPN user name, a sample password, both not-migrated
 * flags cleared, Active status and logged in.
 */
#include "SignedInUser.h"

#include <string>

#include "FakeService.h"
#include "state/User.h"

namespace morvex::fake {

void storeSignedInUser() {
    User user;
    user.setVpnUsername(std::string(kVPNUserName));
    user.setVpnPassword(std::string("sample-password"));
    user.setIsUserNotMigratedToFA(false);
    user.setIsUserNotMigratedToEmail(false);
    user.setStatus(User::Status::Active);
    user.setLoggedIn(true);
}

}  // namespace morvex::fake
