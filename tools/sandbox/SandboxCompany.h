#pragma once

#include <string>
#include <vector>

class Sandbox;

// The company the sandbox serves when no fuller one is attached: a handful of users, each with
// an IM login (digest over TCP, password hash over the HTTPS long poll) and a management login
// with the same name and password. The first user is the demo login the sandbox prints.
// Nothing is stored: the company is made afresh, the same, at every start.
class SandboxCompany {
public:
    struct Login {
        std::string name;
        std::string password;
    };
    struct User {
        Login login;
        std::string jid;
        std::string account;
        std::string name;
    };
    static constexpr int kDefaultUsers = 3;

    // Makes the users (Options::users of the sandbox, or kDefaultUsers) and hands their
    // logins to the IM servers and the management site.
    explicit SandboxCompany(Sandbox& sandbox);

    Login demoLogin() const { return users_.front().login; }
    int userCount() const { return static_cast<int>(users_.size()); }
    const std::vector<User>& users() const { return users_; }

private:
    std::vector<User> users_;
};
