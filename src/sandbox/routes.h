// The endpoint handlers, one per method and path. Each takes the service and the parsed call, and gives the answer
// or throws an ApiProblem.
#pragma once

#include "sandbox/service.h"

namespace quorvel::sandbox {

// account_routes.cpp
Answer getAccount(Service&, const Call&);
Answer createSignInLink(Service&, const Call&);

// domain_routes.cpp: params {domain}
Answer listDomains(Service&, const Call&);
Answer connectDomain(Service&, const Call&);
Answer getDomain(Service&, const Call&);
Answer changeDomain(Service&, const Call&);
Answer disconnectDomain(Service&, const Call&);
Answer countAliases(Service&, const Call&);
Answer countRules(Service&, const Call&);
Answer checkDns(Service&, const Call&);

// alias_routes.cpp: params {domain} or {domain, id}
Answer listAliases(Service&, const Call&);
Answer createAlias(Service&, const Call&);
Answer changeAlias(Service&, const Call&);
Answer deleteAlias(Service&, const Call&);

// rule_routes.cpp: params {domain} or {domain, id}
Answer listRules(Service&, const Call&);
Answer createRule(Service&, const Call&);
Answer changeRule(Service&, const Call&);
Answer deleteRule(Service&, const Call&);

// credential_routes.cpp: params {domain} or {domain, id}
Answer listCredentials(Service&, const Call&);
Answer createCredential(Service&, const Call&);
Answer changeCredential(Service&, const Call&);
Answer deleteCredential(Service&, const Call&);

// log_routes.cpp: params {domain} or {domain, log id}
Answer listLogs(Service&, const Call&);
Answer getLog(Service&, const Call&);

// send_routes.cpp: params {domain}
Answer sendEmail(Service&, const Call&);

// scheduled_routes.cpp
Answer listTemplates(Service&, const Call&);   // params {domain}
Answer listScheduled(Service&, const Call&);   // no params
Answer cancelScheduled(Service&, const Call&);  // params {log id}

// Lets every scheduled copy whose time has come go out: its log gains the delivery events. Run before any answer
// that shows scheduled sends or logs.
void releaseDueSends(Service&);

}  // namespace quorvel::sandbox
