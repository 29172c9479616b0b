// Fails the running test when the Vulkan validation layer (on with KEST_VK_VALIDATION=1) reported anything
// since the test started. Linking this in installs a test listener that takes the count as each test starts;
// call it from TearDown, or at the end of a plain test, where a failure still belongs to the test.
#pragma once

void ExpectNoValidationMessages();
