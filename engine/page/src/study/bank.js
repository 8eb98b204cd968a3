// The practice bank: free-response questions by unit for the two AP courses the viewer knows,
// written for this app. Each: {title, stem, parts: [{label, prompt, points}], leq}.

const fr = (title, stem, parts, leq = false) => Object.freeze({
  title,
  stem,
  leq,
  parts: parts.map(([prompt, ...points], k) => ({ label: 'abcdefgh'[k], prompt, points })),
});

const BIO = {
  0:
      [fr('Science practices', 'A student measures how fast yeast makes gas at five temperatures.',
          [
            [
              'Identify the independent and the dependent variable.', 'Temperature is the independent variable',
              'Gas made per minute is the dependent variable'
            ],
            [
              'Describe one control the student should use.',
              'Names a sensible control (same yeast amount, same sugar, same volume)'
            ],
          ])],
  1:
      [fr('Chemistry of life', 'Water has unusual properties that matter to living things.',
          [
            [
              'Describe hydrogen bonding between water molecules.',
              'Partial positive H attracted to partial negative O of another molecule'
            ],
            [
              'Explain how it lets water cool an organism.', 'High heat of vaporisation',
              'Evaporation removes heat from the body'
            ],
          ])],
  2:
      [fr('Cell structure and function', 'Cells keep their insides different from the outside.',
          [
            [
              'Describe the structure of the plasma membrane.', 'Phospholipid bilayer with hydrophobic tails inside',
              'Proteins embedded in it'
            ],
            [
              'Explain why a cell placed in salt water loses volume.', 'Water moves by osmosis',
              'Toward the higher solute concentration outside'
            ],
          ])],
  3:
      [fr('Cellular energetics', 'Cells release energy from glucose in several steps.',
          [
            [
              'Identify where glycolysis and the Krebs cycle take place.', 'Glycolysis in the cytoplasm',
              'Krebs cycle in the mitochondrial matrix'
            ],
            [
              'Explain the role of oxygen in the electron transport chain.', 'Oxygen is the final electron acceptor',
              'Without it the chain stops and little ATP is made'
            ],
          ])],
  4:
      [fr('Cell communication and cell cycle', 'A signal outside the cell changes what happens inside it.',
          [
            ['Describe the three stages of cell signalling.', 'Reception', 'Transduction', 'Response'],
            [
              'Explain how a faulty checkpoint can lead to cancer.', 'Damaged cells are not stopped',
              'Cells divide without control'
            ],
          ])],
  5: [fr(
      'Heredity', 'Two heterozygous pea plants (Tt) are crossed.',
      [
        ['Predict the ratio of tall to short offspring.', '3 tall to 1 short'],
        ['Explain how meiosis produces genetic variation.', 'Crossing over', 'Independent assortment of chromosomes'],
      ])],
  6:
      [fr('Gene expression and regulation', 'A gene is copied and then read to make a protein.',
          [
            ['Describe transcription.', 'RNA polymerase makes mRNA from the DNA template', 'Happens in the nucleus'],
            [
              'Explain how a mutation can change a protein.', 'Changes a codon',
              'Different amino acid or an early stop changes the shape'
            ],
          ])],
  7:
      [fr('Natural selection', 'A population of beetles lives on dark tree bark.',
          [
            [
              'Describe the conditions needed for natural selection.', 'Variation in a heritable trait',
              'More offspring than can survive'
            ],
            [
              'Predict what happens to beetle colour over generations and explain why.',
              'Dark beetles become more common', 'Predators see and eat light beetles more'
            ],
          ])],
  8:
      [fr('Ecology', 'A lake receives fertiliser runoff from nearby farms.',
          [
            ['Describe what happens to the algae.', 'Algae grow quickly (a bloom)'],
            [
              'Explain why fish may die afterwards.', 'Decomposers break down dead algae',
              'They use up the dissolved oxygen'
            ],
          ])],
};

const WORLD = {
  1:
      [fr('The global tapestry, 1200-1450', 'States in Afro-Eurasia grew and changed between 1200 and 1450.',
          [
            [
              'Identify one way Song China kept control of its state.',
              'Names a method (civil service exams, bureaucracy, Confucian ideas)'
            ],
            [
              'Explain one effect of Neo-Confucianism on Chinese society.',
              'Gives an effect with a reason (filial piety, social order, gender roles)'
            ],
          ])],
  2:
      [fr('Networks of exchange', 'Trade routes linked distant regions.',
          [
            [
              'Describe one technology that helped trade on the Indian Ocean.',
              'Names a technology (monsoon knowledge, lateen sail, astrolabe, dhow)'
            ],
            ['Explain one way trade spread religion.', 'Merchants carried beliefs (Islam, Buddhism) to new places'],
          ])],
  3:
      [fr('Land-based empires, 1450-1750', 'Gunpowder empires grew in size and power.',
          [
            [
              'Identify one way an empire legitimised its rule.',
              'Names a way (religion, monumental building, court rituals)'
            ],
            [
              'Explain how an empire dealt with religious diversity.',
              'Describes a policy (Mughal tolerance, Ottoman millet system)'
            ],
          ])],
  4:
      [fr('Transoceanic interconnections', 'European voyages linked the hemispheres.',
          [
            ['Describe the Columbian Exchange.', 'Plants, animals and diseases moved between hemispheres'],
            [
              'Explain one effect of the exchange on the Americas.', 'Disease killed much of the native population',
              'Or another effect explained'
            ],
          ])],
  5:
      [fr('Revolutions', 'Between 1750 and 1900 new ideas challenged old rulers.',
          [
            [
              'Identify one Enlightenment idea that inspired revolutions.',
              'Names an idea (natural rights, social contract, popular sovereignty)'
            ],
            [
              'Explain how one revolution spread that idea.',
              'Connects a revolution (American, French, Haitian) to the idea'
            ],
          ],
          true)],
  6:
      [fr('Consequences of industrialisation', 'Industrial states expanded their reach after 1750.',
          [
            [
              'Describe one motive for imperialism.',
              'Names a motive (raw materials, markets, nationalism, social Darwinism)'
            ],
            ['Explain one way colonised people resisted.', 'Gives an example of resistance with its result'],
          ])],
  7:
      [fr('Global conflict', 'Two world wars changed the twentieth century.',
          [
            [
              'Identify one cause of the First World War.',
              'Names a cause (alliances, militarism, nationalism, imperial rivalry)'
            ],
            [
              'Explain how the First World War led to the Second.',
              'Treaty of Versailles resentment or economic crisis explained'
            ],
          ])],
  8:
      [fr('Cold War and decolonisation', 'After 1945 the world split into blocs while empires ended.',
          [
            [
              'Describe one way the Cold War was fought without direct war.',
              'Names a way (proxy wars, arms race, space race, aid)'
            ],
            [
              'Explain one reason colonies gained independence after 1945.',
              'Gives a reason (weakened Europe, nationalist movements, UN)'
            ],
          ])],
  9:
      [fr('Globalisation', 'Since 1900 the world has become more connected.',
          [
            [
              'Identify one technology that sped up globalisation.',
              'Names a technology (container ships, internet, air travel)'
            ],
            [
              'Explain one reaction against globalisation.',
              'Describes a reaction (protests, protectionism, local cultures) with its reason'
            ],
          ])],
};

// Questions for a course kind ("bio", "world"; others have none) and unit.
export function practiceQuestions(course, unit) {
  const table = course === 'bio' ? BIO : course === 'world' ? WORLD : null;
  return (table && Object.prototype.hasOwnProperty.call(table, unit) && table[unit]) || [];
}
