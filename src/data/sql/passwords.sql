-- The password's check and hash, in the form libsodium's crypto_pwhash_str writes.
-- A value that is no hash (plain text of an old file) or no value at all is checked against
-- a hash of this backend's own as well: every check costs one Argon2id verification, so the
-- time of an answer tells nothing of how the password is kept or whether the account exists.
CREATE OR REPLACE FUNCTION library_password_matches(typed text, stored text) RETURNS boolean
LANGUAGE plpython3u AS $py$
import hmac
import nacl.exceptions, nacl.pwhash.argon2id
given = (typed or '').encode('utf-8')

def verify(value):
    try:
        return nacl.pwhash.argon2id.verify(value, given)
    except nacl.exceptions.CryptoError:
        return False

if stored is not None and stored.startswith('$argon2id$'):
    return verify(stored.encode('utf-8'))
if 'stand_in' not in SD:
    import secrets
    SD['stand_in'] = nacl.pwhash.argon2id.str(secrets.token_bytes(16))
verify(SD['stand_in'])
return stored is not None and hmac.compare_digest(given, stored.encode('utf-8'))
$py$;

CREATE OR REPLACE FUNCTION library_password_hash(typed text) RETURNS text LANGUAGE plpython3u STRICT AS $py$
import nacl.pwhash.argon2id
return nacl.pwhash.argon2id.str(typed.encode('utf-8')).decode('ascii')
$py$;
