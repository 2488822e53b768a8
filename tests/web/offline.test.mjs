// The page opens from disk as one file and asks for nothing: the only URL
// it loads is its own (and the worker it makes from itself), a
// Content-Security-Policy forbids requests, and a request tried anyway is
// refused.
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';
import { statSync } from 'node:fs';
import { pathToFileURL } from 'node:url';
import { call, examples, openPage, openThroughInput, pagePath } from './harness.mjs';

let browser, page, requests, errors;
before(async () => {
  ({ browser, page, requests, errors } = await openPage());
});
after(async () => browser?.close());

test('the page is one file of at most 400 KB', () => {
  assert.ok(statSync(pagePath).size <= 400 * 1024, `${statSync(pagePath).size} bytes`);
});

test('working with an archive and its pictures makes no request', async () => {
  await openThroughInput(page, examples[2]).catch(() => {});
  const sti = Buffer.from([0]);
  await call(page, 'put', 'probe.sti', sti);
  await call(page, 'exportImage', 'probe.sti').catch(() => {});
  const own = pathToFileURL(pagePath).href;
  const others = requests.filter((url) => url !== own && !url.startsWith('blob:') && !url.startsWith('data:'));
  assert.deepEqual(others, []);
  assert.deepEqual(errors, []);
});

test('the policy refuses a request the page tries', async () => {
  const outcome = await page.evaluate(async () => {
    const refused = [];
    document.addEventListener('securitypolicyviolation', (event) => refused.push(event.effectiveDirective));
    try {
      await fetch('https://example.com/');
      return { fetched: true, refused };
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
      return { fetched: false, refused };
    }
  });
  assert.equal(outcome.fetched, false);
  assert.ok(outcome.refused.includes('connect-src'), JSON.stringify(outcome.refused));
  const policy = await page.$eval('meta[http-equiv="Content-Security-Policy"]', (meta) => meta.content);
  assert.match(policy, /default-src 'none'/);
  assert.match(policy, /connect-src 'none'/);
});
