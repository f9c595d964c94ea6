#!/bin/sh
# Makes a throw-away CA and a server and a client certificate (for localhost and 127.0.0.1) in
# the folder given, with the file names the client's certificate lookup expects.
set -e
dir=$1
mkdir -p "$dir"
cd "$dir"
printf 'basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth,clientAuth\nsubjectAltName=DNS:localhost,IP:127.0.0.1\n' >leaf.cnf
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca_key.pem -out ca_cert.pem -days 3650 \
  -subj /CN=BridgeTestCA -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
for n in server client; do
  openssl req -newkey rsa:2048 -nodes -keyout ${n}_key.pem -out $n.csr -subj /CN=$n 2>/dev/null
  openssl x509 -req -in $n.csr -CA ca_cert.pem -CAkey ca_key.pem -CAcreateserial -extfile leaf.cnf \
    -out ${n}_cert.pem -days 3650 2>/dev/null
done
chmod 600 ./*_key.pem
