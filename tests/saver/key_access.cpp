/* Makes a key under HKEY_CURRENT_USER that exists but cannot be opened, or
 * opens it again, for the saver's settings tests:
 *
 *   e2e_key_access deny PATH    creates the key if need be, with an empty
 *                               access list: nobody may read it
 *   e2e_key_access allow PATH   takes the access list away again
 *
 * Exit code 0 once the key is so, 1 otherwise. */
#include <windows.h>

#include <stdio.h>
#include <string.h>

int main(int argc, char **argv)
{
    if (argc != 3 || (strcmp(argv[1], "deny") != 0 && strcmp(argv[1], "allow") != 0)) {
        fprintf(stderr, "usage: e2e_key_access deny|allow PATH\n");
        return 2;
    }
    const bool deny = strcmp(argv[1], "deny") == 0;
    HKEY key;
    LONG status = RegCreateKeyExA(HKEY_CURRENT_USER, argv[2], 0, NULL, REG_OPTION_NON_VOLATILE,
                                  WRITE_DAC, NULL, &key, NULL);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "the key could not be made: %ld\n", status);
        return 1;
    }
    SECURITY_DESCRIPTOR descriptor;
    ACL empty;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    InitializeAcl(&empty, sizeof empty, ACL_REVISION);
    /* An empty list grants nothing; no list at all grants everything. */
    SetSecurityDescriptorDacl(&descriptor, TRUE, deny ? &empty : NULL, FALSE);
    status = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        fprintf(stderr, "the key's access could not be set: %ld\n", status);
        return 1;
    }
    HKEY opened;
    status = RegOpenKeyExA(HKEY_CURRENT_USER, argv[2], 0, KEY_QUERY_VALUE, &opened);
    if (status == ERROR_SUCCESS)
        RegCloseKey(opened);
    if ((status == ERROR_SUCCESS) == deny) {
        fprintf(stderr, "the key opens with %ld after all\n", status);
        return 1;
    }
    return 0;
}
