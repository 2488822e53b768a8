// The page's controls over window.workbench: opens the picked archive and
// lists its stored names (as text, never as markup).
'use strict';
(function () {
  const input = document.getElementById('open-input');
  const members = document.getElementById('members');
  const message = document.getElementById('message');

  function show(text) {
    message.textContent = text;
    message.hidden = !text;
  }

  input.addEventListener('change', async () => {
    if (!input.files.length) return;
    try {
      await window.workbench.open(input.files[0]);
      members.replaceChildren(...(await window.workbench.list()).map((member) => {
        const item = document.createElement('li');
        item.textContent = `${member.name} (${member.size} bytes)`;
        return item;
      }));
      show('');
    } catch (error) {
      members.replaceChildren();
      show(error.message);
    }
  });
})();
