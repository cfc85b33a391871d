/*
 * Holds the single process-wide policy and announces a change only when the value differs, after
 * storing it.
 */
#include "Platform/Desktop/ActivationPolicy.h"

ActivationPolicy &ActivationPolicy::shared()
{
    static ActivationPolicy instance;
    return instance;
}

void ActivationPolicy::setPolicy(Policy policy)
{
    if (m_policy == policy)
        return;
    m_policy = policy;
    emit policyChanged(policy);
}
