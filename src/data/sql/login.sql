-- The login: checks a password of one account of a kind and gives back a fresh token, set
-- on this session at once; NULL for a wrong password or a missing account alike.
--
-- It waits on no other computer's transaction: the stored value is read without a lock; a
-- plain-text value is replaced by its hash only when its row is free at once (else a later
-- login does it); the clean-up of old tokens skips rows in use.
--
-- Guessing is slowed where a ROLLBACK cannot undo it: the checks of one account take turns
-- under a session-level advisory lock, and a wrong password keeps that lock for a fixed pause
-- (library_login_timing.failure_pause) before it is answered. The turns are per account,
-- whatever the computer: a guesser anywhere slows that account's login everywhere by a
-- pause a turn (which also bounds the guesses against it), and locks no one out: turns are
-- taken in order, and a check that cannot have its turn within queue_wait is told to wait.
-- Failures go to the server's log.
--
-- Each kind has library_stored_<kind>(account) giving the password row's key, its value and
-- the account the identity records, and library_replace_<kind>(row key, old value, typed).
CREATE OR REPLACE FUNCTION library_login(wanted text, wanted_account integer, typed text) RETURNS text
LANGUAGE plpgsql VOLATILE SECURITY DEFINER
SET client_connection_check_interval = 0 -- a client that goes away still waits out its pause
AS $login$
DECLARE
    timing library_login_timing;
    pw record;
    lock_key bigint;
    lock_wait text := current_setting('lock_timeout');
    token text;
BEGIN
    IF NOT EXISTS (SELECT 1 FROM library_server_roles WHERE kind = wanted) THEN
        RAISE EXCEPTION USING ERRCODE = '22023', MESSAGE = 'no such kind: ' || coalesce(wanted, '');
    END IF;
    IF NOT library_may_take(wanted) THEN
        RAISE EXCEPTION USING ERRCODE = '42501', MESSAGE = 'this server user may not log in as ' || wanted;
    END IF;
    SELECT * INTO timing FROM library_login_timing;
    EXECUTE format('SELECT * FROM %I($1)', 'library_stored_' || wanted) INTO pw USING wanted_account;
    lock_key := hashtextextended('library login ' || wanted || ' ' || coalesce(pw.account::text, ''), 0);

    PERFORM set_config('lock_timeout', (extract(epoch FROM timing.queue_wait) * 1000)::bigint || 'ms', true);
    BEGIN
        PERFORM pg_advisory_lock(lock_key);
    EXCEPTION WHEN lock_not_available THEN
        PERFORM set_config('lock_timeout', lock_wait, true);
        RAISE LOG 'library login not checked, too many attempts: kind %, account %, server user %',
            wanted, coalesce(pw.account::text, '-'), session_user;
        RAISE EXCEPTION USING ERRCODE = 'LB001', MESSAGE = 'too many login attempts for this account';
    END;
    PERFORM set_config('lock_timeout', lock_wait, true);

    BEGIN
        -- The value as it is now, which the turn's wait may have changed.
        EXECUTE format('SELECT * FROM %I($1)', 'library_stored_' || wanted) INTO pw USING wanted_account;
        -- An empty stored value is an empty password, as on the file.
        IF NOT library_password_matches(typed, CASE WHEN pw.row_key IS NULL THEN NULL
                                                    ELSE coalesce(pw.stored, '') END) THEN
            RAISE LOG 'library login failed, wrong password or no such account: kind %, account %, server user %',
                wanted, coalesce(pw.account::text, '-'), session_user;
            PERFORM library_pause(timing.failure_pause);
            PERFORM pg_advisory_unlock(lock_key);
            RETURN NULL;
        END IF;
        IF left(coalesce(pw.stored, ''), 10) <> '$argon2id$' THEN
            EXECUTE format('SELECT %I($1, $2, $3)', 'library_replace_' || wanted)
                USING pw.row_key, pw.stored, coalesce(typed, '');
        END IF;
        DELETE FROM library_tokens WHERE digest IN
            (SELECT digest FROM library_tokens WHERE issued < now() - timing.lifetime FOR UPDATE SKIP LOCKED);
        token := replace(gen_random_uuid()::text || gen_random_uuid()::text, '-', '');
        INSERT INTO library_tokens VALUES (sha256(convert_to(token, 'UTF8')), session_user, wanted, pw.account,
                                           clock_timestamp());
        PERFORM set_config('library.token', token, false);
        PERFORM pg_advisory_unlock(lock_key);
        RETURN token;
    EXCEPTION WHEN OTHERS OR query_canceled THEN
        PERFORM pg_advisory_unlock(lock_key);
        RAISE;
    END;
END
$login$;
