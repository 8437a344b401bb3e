#!/usr/bin/env bash
# Makes root-3.9.1.7.tar.gz: a server root as the 3.9.1.7 provider lays it out, for the upgrade
# test. Run once with that release's build; the archive is kept, not remade.
#   make-root-fixture.sh BUILD_DIR OUTPUT.tar.gz
set -euo pipefail
build=$1 output=$(realpath -m "$2")
work=$(mktemp -d)
root=$work/root
export TESSARO_ROOT=$root
provider=$build/provider/tessaro-provider
cim() { "$build/provider/cim/tessaro-cim" --root "$root" "$@" >/dev/null; }

"$provider" --root "$root" --install
# Test mode: the automatic services stay stopped while the state is made.
TESSARO_PROVIDER_TEST=1 "$provider" --root "$root" & pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -S "$root/run/provider.sock" ] && break; sleep 0.1; done

cim call Tessaro_User Create Name=alice 'Password=alice pass 1'
cim call Tessaro_User Create Name=bob 'Password=bob pass 2'
cim call Tessaro_Group Create Name=developers 'Members=[Tessaro_User.Name="alice"]'
cim call Tessaro_Repository Create Name=project
cim call 'Tessaro_Repository.Name="project"' CreateFolders 'Folders=[trunk,branches,tags]' 'Message=Layout'
cim call 'Tessaro_Repository.Name="project"' CreateFolders 'Folders=[trunk/docs]' 'Message=Docs folder'
cim call Tessaro_Repository Create Name=empty
cim call 'Tessaro_Repository.Name="project"' SetSecurity Path=/ \
  'Permissions=[@Tessaro_PermissionEntry{Account=@Tessaro_Group{Name=developers};AccessLevel=2},@Tessaro_PermissionEntry{Account=@Tessaro_User{Name=bob};AccessLevel=1}]'
cim call 'Tessaro_Repository.Name="project"' SetSecurity Path=/trunk/docs \
  'Permissions=[@Tessaro_PermissionEntry{Account=@Tessaro_User{Name=bob};AccessLevel=2}]'
cim call 'Tessaro_Service.Name="TessaroServer"' SetServerName UseCustom=true CustomServerName=svn.example.test
cim call 'Tessaro_Service.Name="TessaroServer"' SetRepositoriesURLPrefix RepositoriesURLPrefix=/repos
cim call 'Tessaro_Service.Name="TessaroServer"' SetNetworkOptions UseSecureConnection=false Port=18642 \
  RedirectToHTTPS=false

kill $pid; wait $pid || true
# What the provider generates from its state is left out, so that the test sees it regenerated;
# the run folder and the logs belong to a running daemon.
rm -rf "$root/run" "$root/logs" "$root/conf/htpasswd" "$root/conf/authz" "$root/conf/httpd.conf"
tar -C "$work" --owner=0 --group=0 --numeric-owner -czf "$output" root
echo "$output: $(du -h "$output" | cut -f1)"
