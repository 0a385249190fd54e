#pragma once

class ServiceRegistry;

// The application-wide registrations, in the order the program relies on:
// the database first, the long-lived services lazily, then the holders that
// start watching at once.
class InitialBinding
{
public:
    static void dependencies(ServiceRegistry& registry);
};
